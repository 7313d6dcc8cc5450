#include "control/component/FormEvents.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace orv {

TFormEventForwarder::TFormEventForwarder(QWidget& form) : FForm(form)
{
    // Keys meant for the form's controls are seen only by a filter on the
    // whole application: the form's own filter would meet them only once a
    // control had passed them on.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &TFormEventForwarder::FocusChanged);
}

TFormEventForwarder::~TFormEventForwarder()
{
    qApp->removeEventFilter(this);
}

bool TFormEventForwarder::Inside(const QObject* object) const
{
    if (!object || !object->isWidgetType())
        return false;
    const auto* widget = static_cast<const QWidget*>(object);
    return widget == &FForm || FForm.isAncestorOf(widget);
}

bool TFormEventForwarder::FocusInside() const
{
    return Inside(QApplication::focusWidget());
}

template <class... A, class... Args>
void TFormEventForwarder::Notify(const Event<A...>& event, Args&&... args)
{
    ++FDepth;
    try {
        Fire(event, std::forward<Args>(args)...);
    } catch (...) {
        --FDepth;
        throw;
    }
    --FDepth;
}

bool TFormEventForwarder::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        return !FResending && Inside(watched) && FilterKey(watched, static_cast<QKeyEvent&>(*event));
    case QEvent::KeyRelease:
        if (Inside(watched))
            FControlKey = nullptr;
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        if (watched == &FForm)
            FilterMouse(*event);
        return false;
    case QEvent::Paint:
        if (watched == &FForm)
            Notify(OnPaint);
        return false;
    default:
        return false;
    }
}

// A character key counts when a control receives it with KeyPreview set,
// or when the form receives it (itself focused, or passed on by a control
// that did not want it) and it was not previewed on its way.  Characters
// beyond one UTF-16 unit cannot travel as the 16-bit key and pass
// unreported.
bool TFormEventForwarder::WantsKey(const QObject* receiver, const QEvent& key)
{
    if (receiver != &FForm) {
        FControlKey = &key;
        FControlKeyPreviewed = FKeyPreview;
        return FKeyPreview;
    }
    const bool passedOn = &key == FControlKey;
    FControlKey = nullptr;
    return !(passedOn && FControlKeyPreviewed);
}

// Returns true when the original key must go no further: dropped, or
// replaced by the changed character, which is delivered in its place.
bool TFormEventForwarder::FilterKey(QObject* receiver, QKeyEvent& key)
{
    if (key.text().size() != 1 || !WantsKey(receiver, key))
        return false;
    const char16_t original = key.text().at(0).unicode();
    auto value = static_cast<std::int16_t>(original);
    Notify(OnKeyPress, value);
    const auto changed = static_cast<char16_t>(value);
    if (changed == original)
        return false;
    if (changed == 0)
        return true;
    QKeyEvent replacement(QEvent::KeyPress, 0, key.modifiers(), QString(QChar(changed)), key.isAutoRepeat());
    FResending = true;
    QCoreApplication::sendEvent(receiver, &replacement);
    FResending = false;
    return true;
}

// A click is a press and a release of the left button on the surface; the
// release that ends a double click is no second click.
void TFormEventForwarder::FilterMouse(const QEvent& event)
{
    const auto& mouse = static_cast<const QMouseEvent&>(event);
    if (mouse.button() != Qt::LeftButton)
        return;
    if (event.type() == QEvent::MouseButtonPress) {
        FClickArmed = true;
    } else if (event.type() == QEvent::MouseButtonDblClick) {
        FClickArmed = false;
        Notify(OnDblClick);
    } else if (FClickArmed) {
        FClickArmed = false;
        if (FForm.rect().contains(mouse.position().toPoint()))
            Notify(OnClick);
    }
}

void TFormEventForwarder::FocusChanged(QWidget* old, QWidget* now)
{
    const bool was = Inside(old);
    const bool is = Inside(now);
    if (!was && is)
        Notify(OnActivate);
    else if (was && !is)
        Notify(OnDeactivate);
}

} // namespace orv
