#pragma once
// Colours of the chat views.  Callers speak in 0x00BBGGRR values (red in the
// low byte); ToQColor is the one place where they become Qt colours.
#include <QColor>

#include <cstdint>

namespace orv {

using TColor = std::uint32_t;

constexpr TColor TextColor = 0xFFE0DB;   // pale lavender: event lines, others' messages
constexpr TColor NickColor = 0xFFFFFF;   // the "<nick> " part of message lines
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clGrey = 0x808080;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clGreen = 0x008000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clAmber = 0x00CCFF;
constexpr TColor clInputBack = 0x3F1F1A; // input line and nick list background
constexpr TColor clInputText = 0xCD7E71; // input line and nick list text

constexpr int MaxLines = 400;
constexpr int HistorySize = 20;

inline QColor ToQColor(TColor color)
{
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

inline TColor FromQColor(const QColor& color)
{
    return TColor(color.red()) | TColor(color.green()) << 8 | TColor(color.blue()) << 16;
}

} // namespace orv
