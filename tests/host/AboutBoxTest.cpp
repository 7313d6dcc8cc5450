// The About dialog: laid out as designed, and AboutBox returns on each way
// of closing it while chat lines keep arriving underneath.
#include "HostTestKit.h"

#include "control/About.h"
#include "control/component/ORVChatControl.h"
#include "irc/ambrel.h"
#include "support/IrcServer.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orv::test {
namespace {

// The expected geometry, texts and font are fixed numbers from the form's design; any change to
// the dialog's layout must change them here too.
TEST(AboutDialog, IsLaidOutAsDesigned)
{
    TORVChatAbout about;
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.size(), QSize(267, 127));
    EXPECT_EQ(about.CtlImage()->geometry(), QRect(48, 16, 23, 22));
    EXPECT_TRUE(about.CtlImage()->autoRaise());
    EXPECT_EQ(about.CtlImage()->iconSize(), QSize(24, 24));
    EXPECT_EQ(about.NameLbl()->pos(), QPoint(80, 16));
    EXPECT_EQ(about.NameLbl()->text(), "ORVChat");
    EXPECT_TRUE(about.NameLbl()->font().bold());
    EXPECT_EQ(about.NameLbl()->font().pixelSize(), 13);
    EXPECT_EQ(about.DescLbl()->pos(), QPoint(80, 34));
    EXPECT_EQ(about.DescLbl()->text(), "Description");
    EXPECT_EQ(about.NoticeLbl()->pos(), QPoint(56, 72));
    EXPECT_EQ(about.OkBtn()->geometry(), QRect(96, 96, 75, 25));
    EXPECT_EQ(about.OkBtn()->text(), "OK");
    EXPECT_TRUE(about.OkBtn()->isDefault());
    // The title bar must offer neither a minimize nor a maximize button.
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMinMaxButtonsHint);
}

// One way of closing the dialog, with a name that failure messages print.
struct Closing {
    const char* name;
    std::function<void(QDialog&)> close;
};

// One IRC server serves the whole suite; each test stops at once, printing the server's log, if
// that server is not running.
class AboutBoxWhileChatting : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new IrcServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server->running()) << server->log(); }

    static IrcServer* server;
};

IrcServer* AboutBoxWhileChatting::server = nullptr;

TEST_F(AboutBoxWhileChatting, ReturnsOnOkEscapeEnterAndTheCloseBox)
{
    TORVChatControl control;
    control.show();
    control.SetServer("127.0.0.1");
    control.SetNickname("reader");
    control.SetPort(server->portText());
    control.SetDefaultChannel("#about");
    // The control connects to the local server and joins #about, and the test waits for that tab
    // before the dialog is opened.
    ASSERT_TRUE(waitUntil([&] { return tabIndex(control, "#about") >= 0; }));

    // A second client on the same server joins #about, so its messages reach the control's #about
    // page.
    TAmbrel talker;
    talker.IrcOptions().ServerHost = "127.0.0.1";
    talker.IrcOptions().ServerPort = server->portText();
    talker.IrcOptions().MyNick = "talker";
    bool joined = false;
    talker.AfterJoined = [&](TObject*, std::string_view) { joined = true; };
    // The join is sent only once the end of the message of the day has arrived.
    talker.OnIRCMotd = [&](TObject*, std::string_view, bool end) {
        if (end)
            talker.Join("#about");
    };
    talker.Connect();
    ASSERT_TRUE(waitUntil([&] { return joined; }));

    const Closing closings[] = {
        {"OK", [](QDialog& d) { static_cast<TORVChatAbout&>(d).OkBtn()->click(); }},
        {"Escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"Enter", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }},
        {"close box", [](QDialog& d) { d.close(); }},
    };
    // For each way of closing, the talker's line is sent shortly after the box opens, and the box
    // is closed only once that line shows on the page, which proves chat keeps arriving while the
    // modal box runs.
    for (const Closing& closing : closings) {
        const QString line = QStringLiteral("<talker> while the box says %1").arg(closing.name);
        bool seenWhileOpen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The cast yields null both when no modal widget is up and when the modal widget is
            // not the About box, and the poll then waits for the next tick.
            auto* about = dynamic_cast<TORVChatAbout*>(QApplication::activeModalWidget());
            if (!about)
                return;
            // seenWhileOpen makes sure the close runs only once, even if the poll fires again
            // before the box has gone.
            if (!seenWhileOpen && pageText(control, "#about").contains(line)) {
                seenWhileOpen = true;
                closing.close(*about);
            }
        });
        poll.start(20);
        // A watchdog: the box closes in any case, so a failure cannot hang.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        watchdog.start(15000);
        // mid(9) drops the nine characters of "<talker> ", so the talker sends only the message,
        // and the page line, shown with the nick in front, matches line.
        QTimer::singleShot(50, [&] { talker.PrivateMessage("#about", line.mid(9).toStdString()); });
        // The box runs modally here, and the loop continues only after AboutBox has returned,
        // whichever way the box was closed.
        control.AboutBox();
        poll.stop();
        watchdog.stop();
        EXPECT_TRUE(seenWhileOpen) << closing.name;
        // No modal widget may be left open after AboutBox returns.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << closing.name;
    }
}

} // namespace
} // namespace orv::test
