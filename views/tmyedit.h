#pragma once
// The input line at the bottom of every chat page.
#include <QLineEdit>

namespace orv {

class TCEdit : public QLineEdit {
public:
    explicit TCEdit(QWidget* parent = nullptr);
};

} // namespace orv
