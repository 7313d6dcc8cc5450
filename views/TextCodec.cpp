/*
 * Converts between the engine's bytes and Qt strings. A received string is checked as a whole with
 * SequenceLength, and then decoded either as UTF-8 or byte by byte through Cp1252High. Typed text
 * goes out as UTF-8. Windows1252Bytes uses the same table in reverse, so a displayed word can be
 * looked up again under either encoding.
 */
#include "views/TextCodec.h"

#include <array>

namespace orv {

namespace {

// Windows-1252's C1 range; the five unassigned bytes keep their Latin-1
// control code points, as Windows itself maps them.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed sequence starting at bytes[i], or 0.  Overlong
// forms, surrogates and code points past U+10FFFF are not well formed.
std::size_t SequenceLength(std::string_view bytes, std::size_t i)
{
    // Below 0x80 a byte is ASCII and is one sequence by itself. Lead bytes 0x80 to 0xC1 and 0xF5
    // and above fall through to 0.
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80)
        return 1;
    std::size_t length;
    // The bounds of the second byte rule out the forbidden forms. After E0 it must be at least A0,
    // which rules out overlong three-byte forms. After ED it must be at most 9F, which rules out
    // surrogates. After F0 it must be at least 90, and after F4 at most 8F, which rules out values
    // past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string is not well formed, so a string that ends
    // mid-sequence as a whole decodes as Windows-1252.
    if (i + length > bytes.size())
        return 0;
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < low || second > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (!IsContinuation(static_cast<unsigned char>(bytes[i + k])))
            return 0;
    return length;
}

char16_t Cp1252Char(unsigned char c)
{
    // Only 0x80 to 0x9F go through the table; every other byte is the code point of the same
    // value, as in Latin-1.
    return c >= 0x80 && c < 0xA0 ? Cp1252High[c - 0x80] : char16_t(c);
}

} // namespace

bool IsValidUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = SequenceLength(bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

QString ToDisplay(std::string_view bytes)
{
    // A single bad sequence anywhere sends the whole string down the byte-by-byte path; a string
    // is never decoded as a mix of both.
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    QString text;
    text.reserve(qsizetype(bytes.size()));
    for (char c : bytes)
        text.append(QChar(Cp1252Char(static_cast<unsigned char>(c))));
    return text;
}

std::string FromTyped(const QString& text)
{
    return text.toStdString();
}

std::string Windows1252Bytes(const QString& text)
{
    std::string bytes;
    bytes.reserve(std::size_t(text.size()));
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        // ASCII and 0xA0 to 0xFF are one byte each, of the same value; everything else has to be
        // found in the table.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            bytes.push_back(char(u));
            continue;
        }
        std::size_t k = 0;
        while (k < Cp1252High.size() && Cp1252High[k] != u)
            ++k;
        // One character missing from the table drops the whole result. An empty text also gives an
        // empty result.
        if (k == Cp1252High.size())
            return {};
        // The position in the table gives the byte: entry k stands for byte 0x80 + k.
        bytes.push_back(char(0x80 + k));
    }
    return bytes;
}

} // namespace orv
