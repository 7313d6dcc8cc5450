#include "views/tmyedit.h"

namespace orv {

TCEdit::TCEdit(QWidget* parent) : QLineEdit(parent) {}

} // namespace orv
