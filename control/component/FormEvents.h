#pragma once
// Watches the chat control's form from outside and reports what the host
// is told about: the form becoming active or inactive (the keyboard focus
// entering or leaving it), clicks and double clicks on its own surface,
// character keys it receives, and its paints.
//
// The form's surface is what none of its controls claims: a mouse press
// that a control ignores is passed on to the form and counts; one that a
// control takes does not.  A key counts when the form receives it, or, with
// KeyPreview set, before any of its controls does.  A key handler may
// change the character: 0 drops it, any other value is what the control
// then receives.
#include "platform/Event.h"

#include <QObject>

#include <cstdint>

class QKeyEvent;
class QWidget;

namespace orv {

class TFormEventForwarder : public QObject {
public:
    explicit TFormEventForwarder(QWidget& form);
    ~TFormEventForwarder() override;

    bool KeyPreview() const { return FKeyPreview; }
    void SetKeyPreview(bool value) { FKeyPreview = value; }
    // The form or one of its controls holds the keyboard focus.
    bool FocusInside() const;
    // A notification is running: whoever destroys the form must wait.
    bool Firing() const { return FDepth > 0; }

    Event<> OnActivate;
    Event<> OnClick;
    Event<> OnDblClick;
    Event<> OnDeactivate;
    // The character as one UTF-16 unit.
    Event<std::int16_t&> OnKeyPress;
    Event<> OnPaint;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Inside(const QObject* object) const;
    bool WantsKey(const QObject* receiver, const QEvent& key);
    bool FilterKey(QObject* receiver, QKeyEvent& key);
    void FilterMouse(const QEvent& event);
    void FocusChanged(QWidget* old, QWidget* now);
    template <class... A, class... Args>
    void Notify(const Event<A...>& event, Args&&... args);

    QWidget& FForm;
    bool FKeyPreview = false;
    bool FClickArmed = false;
    bool FResending = false;
    int FDepth = 0;
    // The key press last delivered to one of the form's controls, until
    // its release.  When the control passes that press on to the form, it
    // is the same event: offered then only if it was not previewed.
    const QEvent* FControlKey = nullptr;
    bool FControlKeyPreviewed = false;
};

} // namespace orv
