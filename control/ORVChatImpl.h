#pragma once
// The chat control: the window a host embeds.  It holds the page control
// with the status page, the channel list page and a page per channel,
// private conversation and quiz; the one IRC engine; a one-second timer that
// joins the default channel once; and the ignore list.
//
// The host drives it with four property writes, in this order: the server,
// the nickname (which announces the connection on the status page), the
// port (which connects) and the default channel.  Everything runs on the
// thread that created the control.
#include "control/IgnoreList.h"
#include "views/IgnoreList.h"

#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QTimer;

namespace orv {

class TAmbrel;
class TChannel;
class TChannelControl;
class TChannelList;
class TEventLoopBridge;
class TEventRouter;
class TNotifyBox;
class TPageControl;

class TORVChat : public QWidget, public IIgnoreList {
public:
    static constexpr const char* StatusPageName = "Status";
    // The server a control talks to until the host names one.  The name is
    // of a domain reserved for examples, so it never leads anywhere.
    static constexpr const char* DefaultServerHost = "irc.orvchat.example";
    static constexpr int DesignWidth = 721;
    static constexpr int DesignHeight = 555;

    explicit TORVChat(QWidget* parent = nullptr);
    ~TORVChat() override;

    // --- Host properties ---------------------------------------------------
    void SetServer(const std::string& host);
    void SetNickname(const std::string& nick);
    // Connects, also when written again.
    void SetPort(const std::string& port);
    void SetDefaultChannel(const std::string& channel);
    const std::string& Server() const;
    const std::string& Nickname() const;
    const std::string& Port() const;
    const std::string& DefaultChannel() const { return FDefaultChannel; }

    // --- Ignore list -------------------------------------------------------
    bool IsIgnored(const std::string& nick) const override;
    void AddIgnore(const std::string& nick) override;
    void RemoveIgnore(const std::string& nick) override;
    // The host set-up: an empty ignore list and the nick suffix back at 1.
    void SetupHostEvents();

    // --- Parts -------------------------------------------------------------
    TAmbrel& IRCClient() const { return *FIRCClient; }
    TPageControl& PageControl() const { return *FPageControl; }
    QTimer& Timer1() const { return *FTimer1; }
    TChannelControl& Channels() const { return *FChannels; }
    TChannelList& ChannelListPage() const { return *FChannelListPage; }
    TNotifyBox& NotifyBox() const { return *FNotifyBox; }
    TEventRouter& Router() const { return *FRouter; }
    const std::vector<QPixmap>& Images() const { return FImages; }
    const TIgnoreList& IgnoreList() const { return FIgnoreList; }
    // The page named "Status", or null when it was closed.
    TChannel* StatusPage() const;
    bool DefaultChannelJoined() const { return FDefaultChannelJoined; }
    std::int64_t NickSuffix() const { return FNickSuffix; }

    // --- Handlers, bound when the form is built ------------------------------
    void ActiveFormCreate();
    void IRCClientSocketConnect();
    void IRCClientSocketDisconnect();
    void IRCClientAfterJoined(const std::string& channelName);
    void IRCClientIRCNickInUse(const std::string& nickname);
    void PageControlChange();
    void PageControlDrawTab(QPainter& painter, int tabIndex, const QRect& rect, bool active);
    void Timer1Timer();

private:
    void BuildForm();
    void BuildEngine();
    void BindEngineEvents();
    void StatusLine(const std::string& text, std::uint32_t color) const;
    bool DefaultChannelDue() const;

    std::shared_ptr<TEventLoopBridge> FBridge;
    TPageControl* FPageControl = nullptr;
    std::unique_ptr<TAmbrel> FIRCClient;
    QTimer* FTimer1 = nullptr;
    std::vector<QPixmap> FImages;
    TIgnoreList FIgnoreList;
    std::string FDefaultChannel;
    // Counts every nick collision of the control's life: never reset by a
    // successful nick or a new connection.
    std::int64_t FNickSuffix = 1;
    bool FDefaultChannelJoined = false;
    std::unique_ptr<TChannelControl> FChannels;
    TChannelList* FChannelListPage = nullptr;
    std::unique_ptr<TNotifyBox> FNotifyBox;
    std::unique_ptr<TEventRouter> FRouter;
};

} // namespace orv
