#include "control/component/OleColor.h"

#include "platform/ComBase.h"

#include <array>
#include <cstdio>
#include <utility>

namespace orv {

namespace {

// The desktop colours a form is likely to be given, by their numbers.
constexpr std::array<std::pair<unsigned, QPalette::ColorRole>, 10> SystemColors{{
    {5, QPalette::Base},              // window background
    {6, QPalette::Shadow},            // window frame
    {8, QPalette::Text},              // window text
    {13, QPalette::Highlight},        // selection
    {14, QPalette::HighlightedText},  // selected text
    {15, QPalette::Button},           // button face
    {16, QPalette::Dark},             // button shadow
    {18, QPalette::ButtonText},       // button text
    {20, QPalette::Light},            // button highlight
    {24, QPalette::ToolTipBase},      // tool tip background
}};

} // namespace

QColor ResolveOleColor(OrvOleColor value, const QPalette& palette)
{
    const unsigned high = value >> 24;
    if (high == 0)
        return QColor(int(value & 0xFF), int(value >> 8 & 0xFF), int(value >> 16 & 0xFF));
    if (high == OleSystemColor >> 24) {
        const unsigned index = value & 0xFFFFFFu;
        for (const auto& [number, role] : SystemColors)
            if (number == index)
                return palette.color(role);
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    throw com::EComError(ORV_E_INVALIDARG, std::string("Color: ") + text + " is no colour this control knows");
}

OrvOleColor ToOleColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return OrvOleColor(rgb.red()) | OrvOleColor(rgb.green()) << 8 | OrvOleColor(rgb.blue()) << 16;
}

} // namespace orv
