// Pages against a real ngircd, with the engines' event loop running inside
// Qt's: the channel list page's first show, joining from it, and chat lines
// that keep arriving while a modal box is open.
#include "ViewsTestKit.h"

#include "platform/EventLoop.h"
#include "support/IrcServer.h"
#include "views/EventLoopBridge.h"
#include "views/channellist.h"

#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace orv::test {
namespace {

constexpr int WaitMs = 10000;

class LiveViews : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new IrcServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server->running()) << server->log(); }

    // An engine registered with the server, driven through Qt's loop.
    static std::unique_ptr<TAmbrel> Connected(const std::string& nick)
    {
        auto engine = std::make_unique<TAmbrel>();
        engine->IrcOptions().ServerHost = "127.0.0.1";
        engine->IrcOptions().ServerPort = server->portText();
        engine->IrcOptions().MyNick = nick;
        engine->IrcOptions().UserName = nick;
        engine->IrcOptions().UserIdent = nick;
        engine->Connect();
        const bool registered = QTest::qWaitFor([&] { return engine->InSession(); }, WaitMs);
        return registered ? std::move(engine) : nullptr;
    }
    static bool Joined(TAmbrel& engine, const std::string& channel)
    {
        bool joined = false;
        engine.AfterJoined = [&](TObject*, std::string_view name) { joined = joined || name == channel; };
        engine.Join(channel, "");
        const bool ok = QTest::qWaitFor([&] { return joined; }, WaitMs);
        engine.AfterJoined = nullptr;
        return ok;
    }

    TEventLoopBridge bridge;
    static IrcServer* server;
};

IrcServer* LiveViews::server = nullptr;

TEST_F(LiveViews, ChannelListAsksOnceOnFirstShowAndJoinsOnDoubleClick)
{
    auto ann = Connected("ann");
    auto bea = Connected("bea");
    ASSERT_TRUE(ann && bea);
    ASSERT_TRUE(Joined(*ann, "#help"));

    PageFixture f;
    f.engine.BeforeQuote = nullptr;
    TChannel* status = f.registry.NewChannel("Status");
    auto* list = new TChannelList(&f.owner, &f.pages, bea.get());
    int listings = 0;
    bea->OnIRCList = [&](TObject*, std::string_view name, std::string_view topic, int users, bool end) {
        if (end)
            ++listings;
        else if (name != "Channel")
            list->AddChannel(std::string(name), std::string(topic), users);
    };
    bool whoisDone = false;
    bea->OnIRCWhois = [&](TObject*, std::string_view, bool end) { whoisDone = whoisDone || end; };

    // One listing asked for by the page as it is built, one by its first
    // show; showing it again asks nothing, which a WHOIS answered after
    // that shows: the server answers in order.
    // One listing asked for by the page as it is built, one by its first
    // show; showing it again asks nothing, which a WHOIS answered after
    // that shows: the server answers in order.
    f.pages.setCurrentWidget(list);
    f.owner.show();
    EXPECT_TRUE(list->Listed());
    f.pages.setCurrentWidget(status);
    f.pages.setCurrentWidget(list);
    bea->Whois("bea", "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return whoisDone; }, WaitMs));
    EXPECT_EQ(listings, 2);
    int helpRows = 0;
    for (int row = 0; row < list->RowCount(); ++row)
        helpRows += list->ChannelAt(row) == "#help";
    EXPECT_EQ(helpRows, 2);

    bool joined = false;
    bea->AfterJoined = [&](TObject*, std::string_view name) { joined = name == "#help"; };
    int helpRow = 0;
    while (list->ChannelAt(helpRow) != "#help")
        ++helpRow;
    const QRect row = list->List()->visualRect(list->List()->model()->index(helpRow, 0));
    QTest::mouseClick(list->List()->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->List()->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return joined; }, WaitMs));
}

TEST_F(LiveViews, LinesAndTimersKeepFlowingWhileAModalBoxIsOpen)
{
    auto ann = Connected("amy");
    auto bea = Connected("ben");
    ASSERT_TRUE(ann && bea);
    ASSERT_TRUE(Joined(*ann, "#modal"));
    ASSERT_TRUE(Joined(*bea, "#modal"));

    PageFixture f;
    TChannel& page = *f.registry.NewChannel("#modal");
    bool boxOpen = false;
    bool shownWhileOpen = false;
    bool timerWhileOpen = false;
    ann->OnMessageChannel = [&](TObject*, std::string_view, std::string_view content, std::string_view nick,
                                std::string_view, std::string_view) {
        page.AddMessage(std::string(nick), std::string(content), NickColor, TextColor, false);
        if (boxOpen) {
            shownWhileOpen = LastLine(*page.MessagePane()) == "<ben> second";
            return;
        }
        // The box opens from inside the engine's own line handling, as a
        // notify result's box does.
        QMessageBox box(QMessageBox::Information, "notify", "ben is online");
        QTimer::singleShot(0, &box, [&] { bea->PrivateMessage("#modal", "second"); });
        platform::EventLoop::current().startTimer(std::chrono::milliseconds(20), false,
                                                  [&] { timerWhileOpen = boxOpen; });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &box, [&] {
            if (shownWhileOpen && timerWhileOpen)
                box.done(0);
        });
        poll.start(10);
        QTimer::singleShot(WaitMs, &box, [&] { box.done(1); });
        boxOpen = true;
        box.exec();
        boxOpen = false;
    };
    bea->PrivateMessage("#modal", "first");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.MessagePane()->LineCount() >= 2 && !boxOpen; }, WaitMs + 2000));
    EXPECT_TRUE(shownWhileOpen);
    EXPECT_TRUE(timerWhileOpen);
    EXPECT_EQ(LineText(*page.MessagePane(), 0), "<ben> first");
}

} // namespace
} // namespace orv::test
