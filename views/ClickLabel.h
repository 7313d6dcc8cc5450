#pragma once
// A label that reports a left click (press and release on it).
#include "platform/Event.h"

#include <QLabel>
#include <QMouseEvent>

namespace orv {

class TClickLabel : public QLabel {
public:
    using QLabel::QLabel;

    Event<> OnClick;

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            Fire(OnClick);
    }
};

} // namespace orv
