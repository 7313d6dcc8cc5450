#pragma once
// The input line at the bottom of every chat page.
#include <QLineEdit>

namespace orv {

class TCEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TCEdit(QWidget* parent = nullptr);
};

} // namespace orv
