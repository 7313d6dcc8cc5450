#pragma once
// Puts what the engine reports on the pages: which page shows an event,
// with which text and colour, and how nick lists, the channel list page and
// quiz pages change.  It keeps no state of its own; everything it changes
// lives in the pages.
//
// Every handler runs inside the engine's line dispatch.  Whatever goes
// wrong inside one drops that line and nothing more: no exception leaves a
// handler, so a bad line never costs the user the connection.
#include "platform/Event.h"
#include "views/EventLoopBridge.h"

#include <QtGlobal>

#include <exception>
#include <string>

class QTabWidget;
class QWidget;

namespace orv {

class IIgnoreList;
class TAmbrel;
class TChannel;
class TChannelControl;
class TChannelList;
class TNotifyBox;
class TQuizCommand;
class TQuizzPanel;

// Runs a handler; an exception it meets ends it and goes no further.  After
// it the GUI gets its turn if a burst of lines has held the thread too long;
// nothing after that call may touch the router, which a host's timer may
// have destroyed meanwhile.
template <class F>
void RunGuarded(const char* handler, F&& body) noexcept
{
    try {
        body();
    } catch (const std::exception& e) {
        qWarning("%s: line dropped: %s", handler, e.what());
    } catch (...) {
        qWarning("%s: line dropped", handler);
    }
    TEventLoopBridge::YieldIfDue();
}

class TEventRouter {
public:
    // The name of the status page, which is also its tab caption.
    static constexpr const char* StatusPageName = "Status";
    // Quiz pages are never closed, and any user can push a quiz: past this
    // many, a new quiz is only traced.  Quiz numbers have two digits, so a
    // hundred pages hold every quiz there can be at once.
    static constexpr int MaxQuizPages = 100;
    // Anyone can open a private page by sending us a message, and a flood
    // from a thousand made-up nicks would otherwise make a thousand pages:
    // past this many, a message from a nick without a page of its own
    // shows on the status page instead.
    static constexpr int MaxPrivatePages = 100;

    struct Parts {
        TAmbrel& Engine;
        TChannelControl& Channels;
        QTabWidget& PageControl;
        const IIgnoreList& IgnoreList;
        TChannelList& ChannelListPage;
        TNotifyBox& NotifyBox;
        // Owner of the quiz pages.
        QWidget& Owner;
    };

    explicit TEventRouter(const Parts& parts);

    // Binds the handlers below to the engine's events.
    void Bind();

    void IRCClientMessageChannel(const std::string& channelName, const std::string& content, const std::string& nickname);
    void IRCClientMessagePrivate(const std::string& nickname, const std::string& content);
    void IRCClientMessageAction(const std::string& nickName, const std::string& content, const std::string& destination);
    void IRCClientMessageNotice(std::string nickName, const std::string& content);
    void IRCClientUserJoin(const std::string& nickname, const std::string& channelName);
    void IRCClientUserPart(const std::string& nickname, const std::string& channelName);
    void IRCClientUserQuit(const std::string& nickname, const std::string& reason);
    void IRCClientUserNickChange(const std::string& oldNick, const std::string& newNick);
    void IRCClientUserTopic(const std::string& channelName, const std::string& nickname, const std::string& topic);
    void IRCClientUserCtcp(const std::string& command);
    void IRCClientIRCMotd(const std::string& line, bool endOfMotd);
    void IRCClientIRCList(const std::string& channelName, const std::string& topic, int users, bool endOfList);
    void IRCClientIRCNames(const std::string& commaNicks, const std::string& channelName);
    void IRCClientIRCMode(const std::string& nickname, const std::string& destination, const std::string& mode,
                          const std::string& parameter);
    void IRCClientIRCNotify(const std::string& notifyUsers);
    void IRCClientIRCWhois(const std::string& info, bool endOfWhois);

    // The page a line for the status goes to, or null when there is none.
    TChannel* StatusPage() const;
    int PrivatePageCount() const;
    // The selected page when it is a channel page, else null.
    TChannel* SelectedPage() const;
    // The first quiz page in tab order with this number, or null.
    TQuizzPanel* FindQuizPage(int quizNumber) const;

private:
    void StatusLine(const std::string& text, std::uint32_t color, bool withTime) const;
    static void Separator(TChannel& page);
    TChannel* NewPrivatePage(const std::string& nickname);
    void NewQuiz(const TQuizCommand& command);
    void AddQuestion(const TQuizCommand& command) const;
    void AddAnswer(const TQuizCommand& command) const;

    TAmbrel& FEngine;
    TChannelControl& FChannels;
    QTabWidget& FPageControl;
    const IIgnoreList& FIgnoreList;
    TChannelList& FChannelListPage;
    TNotifyBox& FNotifyBox;
    QWidget& FOwner;
};

} // namespace orv
