#pragma once
// The chat control as a host places it: a frame around the chat form
// (TORVChat) that offers the members of IORVChat as C++ operations, fires
// the form's host events through the event sink, and can sit inside a
// foreign native window.
//
// A Qt application uses this class directly; hosts that load the component
// library at run time reach the same operations through the library's
// entry points.  Failures are thrown as com::EComError carrying the result
// code the host is to see; the control stays usable after one.
//
// Everything runs on the thread that created the control.
#include "control/ORVChatProject_TLB.h"
#include "platform/Event.h"

#include <QFrame>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>

class QWindow;

namespace orv {

class TFormEventForwarder;
class TORVChat;

// The host's event interface, in DISPID order.  Unassigned events are
// skipped.
struct TORVChatEvents {
    Event<> OnActivate;
    Event<> OnClick;
    Event<> OnCreate;
    Event<> OnDblClick;
    Event<> OnDestroy;
    Event<> OnDeactivate;
    // The character as one UTF-16 unit: 0 drops it, another value replaces
    // it.
    Event<std::int16_t&> OnKeyPress;
    Event<> OnPaint;
};

class TORVChatControl : public QFrame {
public:
    explicit TORVChatControl(QWidget* parent = nullptr);
    ~TORVChatControl() override;

    TORVChat& Chat() const { return *FChat; }

    // --- The form's properties ---------------------------------------------
    bool Visible() const;
    void SetVisible(bool value);
    bool AutoScroll() const { return FStored.AutoScroll; }
    void SetAutoScroll(bool value) { FStored.AutoScroll = value; }
    bool AutoSize() const { return FStored.AutoSize; }
    void SetAutoSize(bool value) { FStored.AutoSize = value; }
    TxActiveFormBorderStyle AxBorderStyle() const { return FBorderStyle; }
    void SetAxBorderStyle(std::int32_t value);
    std::string Caption() const;
    void SetCaption(const std::string& value);
    OrvOleColor Color() const { return FColor; }
    void SetColor(OrvOleColor value);
    QFont FormFont() const;
    void SetFormFont(const QFont& value);
    bool KeyPreview() const;
    void SetKeyPreview(bool value);
    std::int32_t PixelsPerInch() const { return FStored.PixelsPerInch; }
    void SetPixelsPerInch(std::int32_t value);
    TxPrintScale PrintScale() const { return FStored.PrintScale; }
    void SetPrintScale(std::int32_t value);
    bool Scaled() const { return FStored.Scaled; }
    void SetScaled(bool value) { FStored.Scaled = value; }
    bool Active() const;
    bool DropTarget() const { return FStored.DropTarget; }
    void SetDropTarget(bool value) { FStored.DropTarget = value; }
    std::string HelpFile() const { return FStored.HelpFile; }
    void SetHelpFile(const std::string& value) { FStored.HelpFile = value; }
    bool ScreenSnap() const { return FStored.ScreenSnap; }
    void SetScreenSnap(bool value) { FStored.ScreenSnap = value; }
    std::int32_t SnapBuffer() const { return FStored.SnapBuffer; }
    void SetSnapBuffer(std::int32_t value) { FStored.SnapBuffer = value; }
    bool DoubleBuffered() const { return FStored.DoubleBuffered; }
    void SetDoubleBuffered(bool value) { FStored.DoubleBuffered = value; }
    bool AlignDisabled() const;
    std::int32_t VisibleDockClientCount() const;
    bool Enabled() const;
    void SetEnabled(bool value);

    // --- Methods -------------------------------------------------------------
    // Modal: both return once the box is closed; chat traffic goes on
    // meanwhile.
    void AboutBox();
    void Focus();

    // --- The connection values: written only, they read back empty ------------
    void SetServer(const std::string& value);
    void SetPort(const std::string& value);
    void SetNickname(const std::string& value);
    void SetDefaultChannel(const std::string& value);
    std::string Server() const { return {}; }
    std::string Port() const { return {}; }
    std::string Nickname() const { return {}; }
    std::string DefaultChannel() const { return {}; }

    // --- Host events -------------------------------------------------------------
    // Connects the host's events; null disconnects.  A sink may detach
    // itself (or attach another) from inside one of its own events.
    void AttachEventSink(std::shared_ptr<TORVChatEvents> sink);
    const std::shared_ptr<TORVChatEvents>& EventSink() const { return FEventSink; }
    // A host event is running: destroying the control now must wait until
    // it returns (deleteLater).
    bool Firing() const;

    // --- Placement ---------------------------------------------------------------
    // Inside a native window: a widget of this process's own, or any other
    // window (an X11 window id); 0 makes the control a window of its own.
    void SetParentWindow(std::uint64_t window);
    void SetObjectRect(const QRect& rect);

private:
    struct TStoredProperties {
        bool AutoScroll = false;
        bool AutoSize = false;
        std::int32_t PixelsPerInch = 96;
        TxPrintScale PrintScale = poProportional;
        bool Scaled = true;
        bool DropTarget = false;
        std::string HelpFile;
        bool ScreenSnap = false;
        std::int32_t SnapBuffer = 10;
        bool DoubleBuffered = false;
    };

    // Run once, by the constructor, after the form is built: installs the
    // forwarders and gives the form its empty ignore list.
    void SetupHostEvents();
    void KeepIdentInOneParameter();
    void Forward(Event<> TORVChatEvents::*event);
    void ForwardKey(std::int16_t& key);
    void EmbedInForeignWindow(std::uint64_t window);
    void LeaveForeignWindow();

    TORVChat* FChat;
    std::unique_ptr<TFormEventForwarder> FForwarder;
    std::shared_ptr<TORVChatEvents> FEventSink;
    TStoredProperties FStored;
    TxActiveFormBorderStyle FBorderStyle = afbNone;
    OrvOleColor FColor;
    std::unique_ptr<QWindow> FForeignParent;
    int FFiring = 0;
};

} // namespace orv
