#pragma once
// OLE colours as hosts write them: 0x00BBGGRR, or 0x80000000 | n for the
// desktop's colour n (15 is the button face, the form's own background).
#include "control/ORVChatProject_TLB.h"

#include <QColor>
#include <QPalette>

namespace orv {

constexpr OrvOleColor OleSystemColor = 0x80000000u;
constexpr OrvOleColor OleButtonFace = OleSystemColor | 15u;

// The colour a value stands for under the given palette; throws
// E_INVALIDARG for a value that is neither form.
QColor ResolveOleColor(OrvOleColor value, const QPalette& palette);
OrvOleColor ToOleColor(const QColor& color);

} // namespace orv
