#include "control/component/ORVChatControl.h"

#include "control/About.h"
#include "control/ORVChatImpl.h"
#include "control/component/FormEvents.h"
#include "control/component/OleColor.h"
#include "irc/ambrel.h"
#include "platform/ComBase.h"

#include <QApplication>
#include <QLayout>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QWindow>

namespace orv {

namespace {

using com::EComError;

// The desktop never shows a resolution this coarse; below it a form's
// design sizes would collapse.
constexpr std::int32_t MinPixelsPerInch = 36;

// The connection values end up inside IRC lines: a line break would end
// the line and start a command of the host's making.
void CheckConnectionValue(const std::string& value, const char* what)
{
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw EComError(ORV_E_INVALIDARG, std::string(what) + ": line breaks and NUL are not allowed");
}

// Counts a running host event for as long as it runs.
class TFiringScope {
public:
    explicit TFiringScope(int& depth) : FDepth(depth) { ++FDepth; }
    ~TFiringScope() { --FDepth; }
    TFiringScope(const TFiringScope&) = delete;
    TFiringScope& operator=(const TFiringScope&) = delete;

private:
    int& FDepth;
};

} // namespace

TORVChatControl::TORVChatControl(QWidget* parent) : QFrame(parent), FColor(OleButtonFace)
{
    FChat = new TORVChat(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FChat);
    setFrameShape(QFrame::NoFrame);
    setWindowTitle(FChat->windowTitle());
    resize(TORVChat::DesignWidth, TORVChat::DesignHeight);
    FStored.PixelsPerInch = FChat->logicalDpiY();
    KeepIdentInOneParameter();
    SetupHostEvents();
}

// The form's stored ident, "ORV ActiveX Client", becomes three parameters
// of the USER line, and real servers refuse that line (ngircd answers 461),
// so the control would never register.  The ident goes with its blanks
// dropped; the real name, the last parameter, keeps them.
void TORVChatControl::KeepIdentInOneParameter()
{
    std::string& ident = FChat->IRCClient().IrcOptions().UserIdent;
    std::erase(ident, ' ');
}

// The host hears of the destruction while the form is still whole; the
// forwarders go before the form so that nothing reports on a form half
// gone.
TORVChatControl::~TORVChatControl()
{
    Forward(&TORVChatEvents::OnDestroy);
    FEventSink.reset();
    FForwarder.reset();
    LeaveForeignWindow();
    delete FChat;
    FChat = nullptr;
}

// The form ran its creation handler while it was being built, before
// there were forwarders: creation reaches no host as OnCreate.
void TORVChatControl::SetupHostEvents()
{
    FForwarder = std::make_unique<TFormEventForwarder>(*FChat);
    FForwarder->OnActivate = [this] { Forward(&TORVChatEvents::OnActivate); };
    FForwarder->OnClick = [this] { Forward(&TORVChatEvents::OnClick); };
    FForwarder->OnDblClick = [this] { Forward(&TORVChatEvents::OnDblClick); };
    FForwarder->OnDeactivate = [this] { Forward(&TORVChatEvents::OnDeactivate); };
    FForwarder->OnKeyPress = [this](std::int16_t& key) { ForwardKey(key); };
    FForwarder->OnPaint = [this] { Forward(&TORVChatEvents::OnPaint); };
    FChat->SetupHostEvents();
}

void TORVChatControl::AttachEventSink(std::shared_ptr<TORVChatEvents> sink)
{
    FEventSink = std::move(sink);
}

bool TORVChatControl::Firing() const
{
    return FFiring > 0 || (FForwarder && FForwarder->Firing());
}

// The sink is held for the call, so that a handler that detaches it (or
// attaches another) does not destroy the handler that is running.
void TORVChatControl::Forward(Event<> TORVChatEvents::*event)
{
    const std::shared_ptr<TORVChatEvents> sink = FEventSink;
    if (!sink)
        return;
    TFiringScope scope(FFiring);
    Fire((*sink).*event);
}

void TORVChatControl::ForwardKey(std::int16_t& key)
{
    const std::shared_ptr<TORVChatEvents> sink = FEventSink;
    if (!sink)
        return;
    TFiringScope scope(FFiring);
    Fire(sink->OnKeyPress, key);
}

// --- The form's properties ----------------------------------------------------------

bool TORVChatControl::Visible() const
{
    return !isHidden();
}

void TORVChatControl::SetVisible(bool value)
{
    setVisible(value);
}

void TORVChatControl::SetAxBorderStyle(std::int32_t value)
{
    switch (value) {
    case afbNone:
        setFrameStyle(QFrame::NoFrame);
        break;
    case afbSingle:
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
        break;
    case afbSunken:
    case afbRaised:
        setFrameStyle(QFrame::Panel | (value == afbSunken ? QFrame::Sunken : QFrame::Raised));
        setLineWidth(2);
        break;
    default:
        throw EComError(ORV_E_INVALIDARG,
                        "AxBorderStyle: " + std::to_string(value) + " is no TxActiveFormBorderStyle (0 to 3)");
    }
    FBorderStyle = static_cast<TxActiveFormBorderStyle>(value);
}

std::string TORVChatControl::Caption() const
{
    return FChat->windowTitle().toStdString();
}

// The frame carries the caption too: it is the window a host without a
// window of its own sees.
void TORVChatControl::SetCaption(const std::string& value)
{
    const QString caption = QString::fromStdString(value);
    FChat->setWindowTitle(caption);
    setWindowTitle(caption);
}

// Desktop colours resolve against the application's palette, not the
// form's, which an earlier write may have changed.
void TORVChatControl::SetColor(OrvOleColor value)
{
    const QColor color = ResolveOleColor(value, QApplication::palette(FChat));
    QPalette palette = FChat->palette();
    palette.setColor(QPalette::Window, color);
    FChat->setPalette(palette);
    FColor = value;
}

QFont TORVChatControl::FormFont() const
{
    return FChat->font();
}

void TORVChatControl::SetFormFont(const QFont& value)
{
    FChat->setFont(value);
}

bool TORVChatControl::KeyPreview() const
{
    return FForwarder->KeyPreview();
}

void TORVChatControl::SetKeyPreview(bool value)
{
    FForwarder->SetKeyPreview(value);
}

void TORVChatControl::SetPixelsPerInch(std::int32_t value)
{
    if (value < MinPixelsPerInch)
        throw EComError(ORV_E_INVALIDARG, "PixelsPerInch: " + std::to_string(value) + " is below " +
                                              std::to_string(MinPixelsPerInch));
    FStored.PixelsPerInch = value;
}

void TORVChatControl::SetPrintScale(std::int32_t value)
{
    if (value < poNone || value > poPrintToFit)
        throw EComError(ORV_E_INVALIDARG, "PrintScale: " + std::to_string(value) + " is no TxPrintScale (0 to 2)");
    FStored.PrintScale = static_cast<TxPrintScale>(value);
}

bool TORVChatControl::Active() const
{
    return FForwarder->FocusInside();
}

bool TORVChatControl::AlignDisabled() const
{
    const QLayout* layout = FChat->layout();
    return layout && !layout->isEnabled();
}

// The form is no dock site: nothing is ever docked on it.
std::int32_t TORVChatControl::VisibleDockClientCount() const
{
    return 0;
}

bool TORVChatControl::Enabled() const
{
    return !testAttribute(Qt::WA_ForceDisabled);
}

void TORVChatControl::SetEnabled(bool value)
{
    setEnabled(value);
}

// --- Methods ------------------------------------------------------------------------

void TORVChatControl::AboutBox()
{
    TORVChatAbout about;
    about.exec();
}

void TORVChatControl::Focus()
{
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), QStringLiteral("a"),
                    QMessageBox::Ok);
    box.exec();
}

// --- The connection values -------------------------------------------------------------

void TORVChatControl::SetServer(const std::string& value)
{
    CheckConnectionValue(value, "server");
    FChat->SetServer(value);
}

void TORVChatControl::SetPort(const std::string& value)
{
    CheckConnectionValue(value, "port");
    FChat->SetPort(value);
}

void TORVChatControl::SetNickname(const std::string& value)
{
    CheckConnectionValue(value, "nickname");
    FChat->SetNickname(value);
}

void TORVChatControl::SetDefaultChannel(const std::string& value)
{
    CheckConnectionValue(value, "defaultchannel");
    FChat->SetDefaultChannel(value);
}

// --- Placement ---------------------------------------------------------------------------

// setParent hides a widget; the control keeps the visibility it had.
void TORVChatControl::SetParentWindow(std::uint64_t window)
{
    const bool shown = !isHidden();
    if (window == 0) {
        LeaveForeignWindow();
        setParent(nullptr);
    } else if (QWidget* own = QWidget::find(static_cast<WId>(window))) {
        if (own == this || isAncestorOf(own))
            throw EComError(ORV_E_INVALIDARG, "SetParentWindow: the control cannot sit inside itself");
        LeaveForeignWindow();
        setParent(own);
    } else {
        EmbedInForeignWindow(window);
    }
    if (shown)
        show();
}

void TORVChatControl::EmbedInForeignWindow(std::uint64_t window)
{
    std::unique_ptr<QWindow> foreign(QWindow::fromWinId(static_cast<WId>(window)));
    if (!foreign)
        throw EComError(ORV_E_INVALIDARG,
                        "SetParentWindow: window " + std::to_string(window) + " cannot hold the control here");
    LeaveForeignWindow();
    if (parentWidget())
        setParent(nullptr);
    setAttribute(Qt::WA_NativeWindow);
    winId();
    windowHandle()->setParent(foreign.get());
    FForeignParent = std::move(foreign);
}

// The foreign window's wrapper owns the control's native window while it
// is its parent, and must let go of it before it goes.
void TORVChatControl::LeaveForeignWindow()
{
    if (!FForeignParent)
        return;
    if (QWindow* own = windowHandle())
        own->setParent(nullptr);
    FForeignParent.reset();
}

void TORVChatControl::SetObjectRect(const QRect& rect)
{
    if (rect.width() < 0 || rect.height() < 0)
        throw EComError(ORV_E_INVALIDARG, "SetObjectRect: negative size");
    setGeometry(rect);
}

} // namespace orv
