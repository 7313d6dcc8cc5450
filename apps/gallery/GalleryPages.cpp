/*
 * Builds a window of chat pages filled with fixed sample content and grabs named pictures of them.
 * The TGallery constructor creates the tab widget and a registry that makes channel pages from the
 * tab widget, window, ignore set and engine. It fills each page, then shows the window. Shots goes
 * through the pages in a set order using Grab, which makes only the chosen channel page active and
 * recolours every tab's text before taking the picture. TIgnoreSet stores nicks in lower case, so
 * matching ignores ASCII case.
 */
#include "GalleryPages.h"

#include "QuizGallery.h"

#include "irc/AmbrelCommon.h"
#include "views/MessagePane.h"
#include "views/Palette.h"
#include "views/channel.h"
#include "views/channellist.h"
#include "views/quizpanel.h"
#include "views/tmyedit.h"

#include <QApplication>
#include <QTabBar>
#include <QTextDocument>
#include <QVBoxLayout>

namespace orv::gallery {

// Both lookup and insertion go through LowerAscii, so "Spammer" and "spammer" are the same entry.
bool TIgnoreSet::IsIgnored(const std::string& nick) const
{
    return FNicks.count(LowerAscii(nick)) > 0;
}

void TIgnoreSet::AddIgnore(const std::string& nick)
{
    FNicks.insert(LowerAscii(nick));
}

void TIgnoreSet::RemoveIgnore(const std::string& nick)
{
    // Removing a nick that is not in the set changes nothing.
    FNicks.erase(LowerAscii(nick));
}

// The single processEvents at the end lets the show and the layout take effect before any picture
// is taken.
TGallery::TGallery() : Pages(new QTabWidget(&Window)), Registry(Pages, &Window, &IgnoreList, &Engine)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    Window.setFont(font);
    auto* layout = new QVBoxLayout(&Window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Pages);
    Window.resize(721, 555);
    Engine.IrcOptions().MyNick = "guest";
    Engine.IrcOptions().ServerHost = "irc.example.net";

    Status = Registry.NewChannel("Status");
    ChannelList = new TChannelList(&Window, Pages, &Engine);
    Busy = Registry.NewChannel("#linux");
    Private = Registry.NewChannel("alice");
    Quiz = new TQuizzPanel(&Window);
    // The quiz panel is added to the tabs here directly, unlike the pages made through
    // Registry.NewChannel.
    Pages->addTab(Quiz, QStringLiteral("Friday quiz"));
    Quiz->Engine = &Engine;
    Quiz->QuizId = 7;

    FillStatus();
    FillChannelList();
    FillBusyChannel();
    FillPrivate();
    FillQuiz();
    Window.show();
    QApplication::processEvents();
}

void TGallery::FillStatus()
{
    Status->AddLine("Connecting to irc.example.net", TextColor, true);
    Status->SetStatusPage(true);
    Status->AddLine("Connected to irc.example.net:6667", TextColor, true);
    for (const char* line : {"Welcome to the Internet Relay Network guest!~guest@203.0.113.7",
                             "Your host is irc.example.net, running version ngircd-26.1",
                             "This server has been started Fri Mar 06 2026 at 18:02:11 (CET)",
                             "There are 1312 users and 4 services on 3 servers",
                             "- Please be nice. Rules: http://www.example.net/rules",
                             "- Caf\xC3\xA9 night every Friday in #lounge"})
        Status->AddLine(line, TextColor, false);
    Status->AddLine("-", clGrey, false);
    Status->AddLine("- alice is ~alice@198.51.100.23 * Alice Liddell", TextColor, false);
    Status->AddLine("- alice on @#linux #lounge", TextColor, false);
    Status->AddLine("-", clGrey, false);
    Status->AddLine("COMMAND: 200, SUB: 07, DATA: Friday quiz", clYellow, false);
}

void TGallery::FillChannelList()
{
    const std::tuple<const char*, const char*, int> rows[] = {
        {"#linux", "Kernel 6.9 out | be patient, ask your question", 412},
        {"#lounge", "Caf\xC3\xA9 night every Friday", 87},
        {"#help", "Ask away; someone will answer", 153},
        {"#debian", "Bookworm 12.5 released | paste to a pastebin", 980},
        {"#qt", "Qt 6.7 | widgets, quick and everything between", 240},
        {"#cpp", "C++26 drafts | no homework", 615},
        {"#quiz", "ORV quiz every Friday 20:00", 42},
        {"#b\xFC" "cher", "Lesekreis (Latin-1 topic: Gr\xFC\xDF" "e)", 12},
    };
    for (const auto& [name, topic, users] : rows)
        ChannelList->AddChannel(name, topic, users);
}

void TGallery::FillBusyChannel()
{
    TChannel& page = *Busy;
    // The nicks are added in three groups, with the second argument set to 1, 2 and 0.
    for (const char* nick : {"ChanServ", "alice", "torvalds"})
        page.AddNick(nick, 1);
    for (const char* nick : {"bob", "carol", "dave"})
        page.AddNick(nick, 2);
    for (const char* nick : {"eve", "frank", "grace", "heidi", "ivan", "judy", "mallory", "niaj", "olivia", "peggy",
                             "rupert", "sybil", "trent", "victor", "walter", "guest", "spammer"})
        page.AddNick(nick, 0);
    // The spammer is added as a nick first and then put on the ignore list that was given to the
    // registry.
    IgnoreList.AddIgnore("spammer");

    page.ShowTopic("Kernel 6.9 out | be patient, ask your question", "");
    // zoe joins here and parts further down, so both events show on the page.
    page.UserJoined("zoe");
    page.AddMessage("alice", "morning all", NickColor, TextColor, true);
    page.AddMessage("bob", "the release notes are at http://www.example.org/news/6.9 if anyone asks", NickColor,
                    TextColor, true);
    page.AddLine("* carol waves", clPurple, true);
    page.AddMessage("dave", "<alice> thanks, that fixed my wifi", NickColor, TextColor, true);
    page.AddLine("alice sets mode +v to dave", clAmber, true);
    page.UserParted("zoe");
    page.AddMessage("guest", "is <b>bold</b> shown as typed?", NickColor, clGrey, true);
    page.AddMessage("eve", "yes: plain text only \xE2\x80\x94 and ftp.example.org still works", NickColor, TextColor,
                    true);
    page.RenameNick("heidi", "heidi_away");
    page.AddLine("-ChanServ- Please read the topic before asking", clRed, true);
    page.AddLine("-", clGrey, false);
    page.UserQuit("walter", "Ping timeout: 240 seconds");
    page.AddMessage("frank", "caf\xE9 au lait anyone? (that one came in Latin-1)", NickColor, TextColor, true);
    // The text is only placed in the input line and is not sent.
    page.InputLine()->setText(QStringLiteral("alice: which driver did you use?"));
}

void TGallery::FillPrivate()
{
    Private->AddMessage("alice", "hey, got a minute?", NickColor, TextColor, true);
    Private->AddMessage("guest", "sure", NickColor, clGrey, true);
    Private->AddMessage("alice", "the wiki page is www.example.org/wiki/Wifi", NickColor, TextColor, true);
    // The last message below arrives while the page is inactive.
    Private->SetActive(false);
    Private->AddMessage("alice", "ping me when you read it", NickColor, TextColor, true);
}

void TGallery::FillQuiz()
{
    FillQuizPage(*Quiz);
}

// A tab is red only when its page is exactly a TChannel, not a subclass, and Unread() is true. The
// channel list and the quiz panel fail the dynamic_cast and stay black.
void TGallery::PaintTabColors()
{
    for (int i = 0; i < Pages->count(); ++i) {
        const auto* page = dynamic_cast<const TChannel*>(Pages->widget(i));
        const bool unread = page && typeid(*page) == typeid(TChannel) && page->Unread();
        Pages->tabBar()->setTabTextColor(i, unread ? ToQColor(clRed) : ToQColor(clBlack));
    }
}

// For a page that is not a channel, such as the quiz or the channel list, the active flags stay as
// the previous Grab left them. processEvents repaints before the window grab.
QImage TGallery::Grab(QWidget* page)
{
    Pages->setCurrentWidget(page);
    // What the chat control does on a page change: only the page in view
    // counts as read.
    if (auto* shown = dynamic_cast<TChannel*>(page)) {
        for (int i = 0; i < Pages->count(); ++i)
            if (auto* other = dynamic_cast<TChannel*>(Pages->widget(i)))
                other->SetActive(false);
        shown->SetActive(true);
    }
    PaintTabColors();
    QApplication::processEvents();
    return Window.grab().toImage();
}

// Occurrence counts from 0, and fewer matches give (-1, -1). The x value lies between the cursor
// before and after the first matched character, which puts it inside that character. The y value
// is the centre of its line.
QPoint TGallery::PointOfText(const TMessagePane& pane, const QString& text, int occurrence)
{
    QTextCursor found;
    for (int i = 0; i <= occurrence; ++i) {
        found = pane.document()->find(text, found);
        if (found.isNull())
            return {-1, -1};
    }
    QTextCursor at(pane.document());
    at.setPosition(found.selectionStart());
    const QRect before = pane.cursorRect(at);
    at.setPosition(found.selectionStart() + 1);
    const QRect after = pane.cursorRect(at);
    return {(before.left() + after.left()) / 2, before.center().y()};
}

std::vector<std::pair<std::string, QImage>> TGallery::Shots()
{
    std::vector<std::pair<std::string, QImage>> shots;
    shots.emplace_back("status", Grab(Status));
    shots.emplace_back("channellist", Grab(ChannelList));

    // The page is selected and laid out first, because cursorRect in PointOfText needs the page's
    // current geometry.
    Pages->setCurrentWidget(Busy);
    QApplication::processEvents();
    Busy->TrackHotWord(PointOfText(*Busy->MessagePane(), QStringLiteral("http://www.example.org")));
    shots.emplace_back("channel-hot-link", Grab(Busy));
    // The second hot word replaces the first, so each of the two pictures highlights one.
    Busy->TrackHotWord(PointOfText(*Busy->MessagePane(), QStringLiteral("<alice> thanks")));
    shots.emplace_back("channel-hot-nick", Grab(Busy));

    shots.emplace_back("private", Grab(Private));
    shots.emplace_back("quiz", Grab(Quiz));
    // Last, as typing prints on the page: the pictures before show it as
    // the evening left it.
    UseInputLine(*Busy);
    shots.emplace_back("input", Grab(Busy));
    return shots;
}

} // namespace orv::gallery
