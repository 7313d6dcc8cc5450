#include "platform/LongTimeFormat.h"

#include <mutex>

namespace orv {

namespace {

// Engines on several threads may read the format while a view sets it.
std::mutex formatMutex;
std::string longTimeFormat = "hh:nn:ss";

char LowerLetter(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void AppendNumber(std::string& out, int value, bool twoDigits)
{
    if (twoDigits && value < 10)
        out += '0';
    out += std::to_string(value);
}

// Length of the run of one specifier letter starting at pos.
std::size_t RunLength(std::string_view format, std::size_t pos)
{
    const char letter = LowerLetter(format[pos]);
    std::size_t end = pos + 1;
    while (end < format.size() && LowerLetter(format[end]) == letter)
        ++end;
    return end - pos;
}

// Copies a quoted literal that starts at pos; returns the position after
// its closing quote (or the end of an unclosed one).
std::size_t AppendQuoted(std::string& out, std::string_view format, std::size_t pos)
{
    const auto close = format.find(format[pos], pos + 1);
    const std::size_t end = close == std::string_view::npos ? format.size() : close;
    out.append(format.substr(pos + 1, end - pos - 1));
    return close == std::string_view::npos ? end : end + 1;
}

} // namespace

std::string LongTimeFormat()
{
    const std::lock_guard<std::mutex> lock(formatMutex);
    return longTimeFormat;
}

void SetLongTimeFormat(std::string_view format)
{
    const std::lock_guard<std::mutex> lock(formatMutex);
    longTimeFormat = format;
}

std::string FormatTime(std::string_view format, const std::tm& local)
{
    std::string out;
    // "m" means minutes only right after an hour: "hh:mm" is a time, "mm/dd"
    // a date.  Literal text between the two does not count.
    bool afterHour = false;
    std::size_t pos = 0;
    while (pos < format.size()) {
        const char letter = LowerLetter(format[pos]);
        if (letter == '\'' || letter == '"') {
            pos = AppendQuoted(out, format, pos);
            continue;
        }
        if (letter != 'h' && letter != 'n' && letter != 'm' && letter != 's') {
            out += format[pos++];
            continue;
        }
        const std::size_t run = RunLength(format, pos);
        const bool twoDigits = run > 1;
        switch (letter) {
        case 'h': AppendNumber(out, local.tm_hour, twoDigits); break;
        case 'n': AppendNumber(out, local.tm_min, twoDigits); break;
        case 's': AppendNumber(out, local.tm_sec, twoDigits); break;
        default: AppendNumber(out, afterHour ? local.tm_min : local.tm_mon + 1, twoDigits); break;
        }
        afterHour = letter == 'h';
        pos += run;
    }
    return out;
}

std::string FormatLongTime(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    return FormatTime(LongTimeFormat(), local);
}

std::string CurrentLongTime()
{
    return FormatLongTime(std::chrono::system_clock::now());
}

} // namespace orv
