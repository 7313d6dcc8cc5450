#include "control/ORVChatImpl.h"

#include "control/EventRouter.h"
#include "control/NotifyBox.h"
#include "control/PageControl.h"
#include "irc/ambrel.h"
#include "views/EventLoopBridge.h"
#include "views/Palette.h"
#include "views/channel.h"
#include "views/channelControl.h"
#include "views/channellist.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace orv {

namespace {

constexpr int TimerInterval = 1000;
constexpr int ImageSize = 16;

// One bridge per thread carries the engine's socket notifications into Qt's
// loop, however many controls the thread holds: two would watch the same
// descriptor.
std::shared_ptr<TEventLoopBridge> SharedBridge()
{
    thread_local std::weak_ptr<TEventLoopBridge> shared;
    std::shared_ptr<TEventLoopBridge> bridge = shared.lock();
    if (!bridge) {
        bridge = std::make_shared<TEventLoopBridge>();
        shared = bridge;
    }
    return bridge;
}

// Tahoma at 8 points where it is installed, else the desktop's own sans
// font at that size.
QFont FormFont()
{
    QFont font = QFontDatabase::families().contains(QStringLiteral("Tahoma"))
                     ? QFont(QStringLiteral("Tahoma"))
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    return font;
}

// The values the form gives its engine; what is not set here keeps the
// engine's own default.
void ApplyStoredOptions(TAmbrel& engine)
{
    TIrcOptions& irc = engine.IrcOptions();
    irc.ServerHost = TORVChat::DefaultServerHost;
    irc.ServerPort = "6667";
    irc.UserName = "ORV ActiveX Client";
    // The ident goes into the USER line as one middle parameter, where a
    // blank would split it and servers then refuse the registration.
    irc.UserIdent = "ORV_ActiveX_Client";
    irc.MyNick = "nonick";
    irc.IgnoreColors = false;
    irc.DefaultQuitMessage = "Quit";
    TCtcpOptions& ctcp = engine.CtcpOptions();
    ctcp.VersionReply = "ORV Chat ( Using Ambrel )";
    ctcp.FingerReply = "YliDwf";
    ctcp.ReplyOnPing = false;
    ctcp.AnswerCtcps = true;
    TSocksOptions& socks = engine.SocksOptions();
    // One byte assigned as such: GCC 12 at -O3 misreads the inlined copy
    // of a one-byte literal as an overlapping one (-Wrestrict).
    socks.SocksPassword.assign(1, '*');
    socks.SocksAuthentication = socksNoAuthentication;
    TAuthOptions& auth = engine.AuthOptions();
    auth.System = "Ambrel";
    auth.UseAuth = false;
    auth.Enabled = false;
}

// The form's one image: a small speech bubble.
QPixmap BubbleImage()
{
    QPixmap image(ImageSize, ImageSize);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x3F, 0x7F, 0xCF));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(1, 1, 14, 10), 3, 3);
    painter.drawPolygon(QPolygonF({QPointF(4, 10), QPointF(4, 15), QPointF(9, 10)}));
    return image;
}

} // namespace

TORVChat::TORVChat(QWidget* parent) : QWidget(parent), FBridge(SharedBridge())
{
    BuildForm();
    BuildEngine();
    ActiveFormCreate();
    SetupHostEvents();
}

// The pages go first, while everything they and the page control's signals
// reach is still there; the engine goes before the registry it reports to.
TORVChat::~TORVChat()
{
    FTimer1->stop();
    FPageControl->disconnect(this);
    FPageControl->CaptionBar().OnDrawTab = nullptr;
    delete FPageControl;
    FPageControl = nullptr;
    FIRCClient.reset();
    FRouter.reset();
}

// --- Building -------------------------------------------------------------------

void TORVChat::BuildForm()
{
    resize(DesignWidth, DesignHeight);
    setWindowTitle(QStringLiteral("ORVChat"));
    setFont(FormFont());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    setAutoFillBackground(true);

    FPageControl = new TPageControl(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FPageControl);
    FPageControl->CaptionBar().OnDrawTab = [this](QPainter& painter, int index, const QRect& rect, bool active) {
        PageControlDrawTab(painter, index, rect, active);
    };
    connect(FPageControl, &QTabWidget::currentChanged, this, [this] { PageControlChange(); });

    FTimer1 = new QTimer(this);
    FTimer1->setInterval(TimerInterval);
    connect(FTimer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    FTimer1->start();

    FImages.push_back(BubbleImage());
}

// The engine is made the way a stored form makes it: constructed, given the
// stored option values and event bindings, then told it is loaded.
void TORVChat::BuildEngine()
{
    FIRCClient = std::make_unique<TAmbrel>();
    FIRCClient->SetName("IRCClient");
    ApplyStoredOptions(*FIRCClient);
    BindEngineEvents();
    FIRCClient->Loaded();
}

void TORVChat::BindEngineEvents()
{
    TAmbrel& e = *FIRCClient;
    e.SocketConnect = [this](TObject*) { RunGuarded("connect", [this] { IRCClientSocketConnect(); }); };
    e.SocketDisconnect = [this](TObject*) { RunGuarded("disconnect", [this] { IRCClientSocketDisconnect(); }); };
    e.AfterJoined = [this](TObject*, std::string_view channel) {
        RunGuarded("own join", [&] { IRCClientAfterJoined(std::string(channel)); });
    };
    e.OnIRCNickInUse = [this](TObject*, std::string_view nick) {
        RunGuarded("nick in use", [&] { IRCClientIRCNickInUse(std::string(nick)); });
    };
}

void TORVChat::ActiveFormCreate()
{
    FChannels = std::make_unique<TChannelControl>(FPageControl, this, this, FIRCClient.get());
    FChannels->NewChannel(StatusPageName);
    FChannelListPage = new TChannelList(this, FPageControl, FIRCClient.get());
    FNotifyBox = std::make_unique<TNotifyBox>(this);
    FRouter = std::make_unique<TEventRouter>(TEventRouter::Parts{*FIRCClient, *FChannels, *FPageControl, *this,
                                                                 *FChannelListPage, *FNotifyBox, *this});
    FRouter->Bind();
}

void TORVChat::SetupHostEvents()
{
    FIgnoreList = TIgnoreList();
    FNickSuffix = 1;
}

// --- Host properties ---------------------------------------------------------------

void TORVChat::SetServer(const std::string& host)
{
    FIRCClient->IrcOptions().ServerHost = host;
}

// Nothing goes to the server: a nickname written while connected only
// changes the option.
void TORVChat::SetNickname(const std::string& nick)
{
    StatusLine("Connecting to " + FIRCClient->IrcOptions().ServerHost, TextColor);
    if (TChannel* status = StatusPage())
        status->SetStatusPage(true);
    FIRCClient->IrcOptions().MyNick = nick;
}

void TORVChat::SetPort(const std::string& port)
{
    FIRCClient->IrcOptions().ServerPort = port;
    FIRCClient->Connect();
}

void TORVChat::SetDefaultChannel(const std::string& channel)
{
    FDefaultChannel = channel;
}

const std::string& TORVChat::Server() const
{
    return FIRCClient->IrcOptions().ServerHost;
}

const std::string& TORVChat::Nickname() const
{
    return FIRCClient->IrcOptions().MyNick;
}

const std::string& TORVChat::Port() const
{
    return FIRCClient->IrcOptions().ServerPort;
}

// --- Ignore list -------------------------------------------------------------------

bool TORVChat::IsIgnored(const std::string& nick) const
{
    return FIgnoreList.IsIgnored(nick);
}

void TORVChat::AddIgnore(const std::string& nick)
{
    FIgnoreList.AddIgnore(nick);
}

void TORVChat::RemoveIgnore(const std::string& nick)
{
    FIgnoreList.RemoveIgnore(nick);
}

// --- Connection ----------------------------------------------------------------------

TChannel* TORVChat::StatusPage() const
{
    return FChannels ? FChannels->FindChannel(StatusPageName) : nullptr;
}

void TORVChat::StatusLine(const std::string& text, std::uint32_t color) const
{
    if (TChannel* status = StatusPage())
        status->AddLine(text, color, true);
}

void TORVChat::IRCClientSocketConnect()
{
    const TIrcOptions& irc = FIRCClient->IrcOptions();
    StatusLine("Connected to " + irc.ServerHost + ":" + irc.ServerPort, TextColor);
}

// Pages stay, and nothing connects again by itself.
void TORVChat::IRCClientSocketDisconnect()
{
    StatusLine("Disconnected from " + FIRCClient->IrcOptions().ServerHost, TextColor);
}

// Every confirmation gets a page of its own, even when one of that name is
// open already.
void TORVChat::IRCClientAfterJoined(const std::string& channelName)
{
    TChannel* page = FChannels->NewChannel(channelName);
    FPageControl->setCurrentWidget(page);
    PageControlChange();
    if (channelName == FDefaultChannel)
        FDefaultChannelJoined = true;
    page->FocusInput();
}

// The suffix is never reset, so a later collision goes on counting.
void TORVChat::IRCClientIRCNickInUse(const std::string& nickname)
{
    const std::string newNick = nickname + "_" + std::to_string(FNickSuffix);
    if (TChannel* status = StatusPage())
        status->AddLine("Nickname is in use. Changing nick to " + newNick, clRed, true);
    FIRCClient->ChangeNick(newNick);
    ++FNickSuffix;
}

// --- Tabs -----------------------------------------------------------------------------

void TORVChat::PageControlChange()
{
    TChannel* selected = AsChannelPage(FPageControl->currentWidget());
    if (!selected)
        return;
    for (TChannel* page : ChannelPages(*FPageControl))
        page->SetActive(false);
    selected->FocusInput();
    selected->SetActive(true);
    FPageControl->tabBar()->update();
}

// Only a channel page turns red, while it holds text not yet seen; the
// selected caption sits 4 pixels further right and 1 lower than the rest.
void TORVChat::PageControlDrawTab(QPainter& painter, int tabIndex, const QRect& rect, bool active)
{
    try {
        TColor color = clBlack;
        const TChannel* page = AsChannelPage(FPageControl->widget(tabIndex));
        if (page && page->Unread())
            color = clRed;
        painter.setPen(ToQColor(color));
        const QPoint corner = active ? QPoint(rect.left() + 8, rect.top() + 5) : QPoint(rect.left() + 4, rect.top() + 4);
        painter.drawText(QRect(corner, rect.bottomRight()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         FPageControl->CaptionBar().Caption(tabIndex));
    } catch (...) {
        // A caption that cannot be drawn stays as far as it got.
    }
}

// --- Default channel ----------------------------------------------------------------

bool TORVChat::DefaultChannelDue() const
{
    return AsChannelPage(FPageControl->currentWidget()) && FIRCClient->IsConnected() && !FDefaultChannel.empty() &&
           !FDefaultChannelJoined && !FChannels->FindChannel(FDefaultChannel);
}

// The join is asked for once in the control's life: the timer stops for
// good, also across reconnections.
void TORVChat::Timer1Timer()
{
    if (!DefaultChannelDue())
        return;
    FIRCClient->Join(FDefaultChannel, "");
    FTimer1->stop();
}

} // namespace orv
