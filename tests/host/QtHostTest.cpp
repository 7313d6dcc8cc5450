// A Qt application as host: it links the library and places the control
// widget itself, writes the four values against a real ngircd, and hears
// the form's events through a sink of its own.
#include "HostTestKit.h"

#include "control/ORVChatImpl.h"
#include "control/component/ORVChatControl.h"
#include "platform/ComBase.h"
#include "support/IrcServer.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace orv::test {
namespace {

// Counts every event, and lets a test act inside one.
struct CountingSink {
    // The constructor fills every handler with a lambda that captures this, so the counts are kept
    // in this sink for as long as the control holds the shared events.
    CountingSink() : events(std::make_shared<TORVChatEvents>())
    {
        events->OnActivate = [this] { ++activate; };
        events->OnClick = [this] {
            ++click;
            // The count goes up before onClick runs, so a handler that detaches the sink inside
            // its click still leaves that click counted.
            Fire(onClick);
        };
        events->OnCreate = [this] { ++create; };
        events->OnDblClick = [this] { ++dblClick; };
        events->OnDestroy = [this] { ++destroy; };
        events->OnDeactivate = [this] { ++deactivate; };
        // The key is taken by reference and recorded before onKey may change it. So keys holds
        // what was typed, while the input line gets whatever onKey leaves, and 0 drops the
        // character.
        events->OnKeyPress = [this](std::int16_t& key) {
            keys += QChar(char16_t(key));
            Fire(onKey, key);
        };
        events->OnPaint = [this] { ++paint; };
    }
    std::shared_ptr<TORVChatEvents> events;
    int activate = 0, click = 0, create = 0, dblClick = 0, destroy = 0, deactivate = 0, paint = 0;
    QString keys;
    Event<> onClick;
    Event<std::int16_t&> onKey;
};

// The IRC server is shared by the whole suite. Each test gets a fresh window, sink and control.
class QtHost : public ::testing::Test {
protected:
    // Started once for all tests. SetUp refuses to run a test against a server that is not
    // running, and prints its log.
    static void SetUpTestSuite() { server = new IrcServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(server->running()) << server->log();
        control = std::make_unique<TORVChatControl>(&window);
        // The sink is attached right after construction, so the form's creation is never heard,
        // but its later paints are.
        control->AttachEventSink(sink.events);
        window.resize(760, 560);
        control->resize(760, 560);
    }

    // These are the four writes the tests check. Writing the port again is what the reconnect test
    // repeats.
    void connectAs(const std::string& nick, const std::string& channel)
    {
        control->SetServer("127.0.0.1");
        control->SetNickname(nick);
        control->SetPort(server->portText());
        control->SetDefaultChannel(channel);
    }

    // The text of the page whose tab is titled "Status", where connection progress is written.
    QString status() const { return pageText(*control, "Status"); }

    static IrcServer* server;
    QWidget window;
    CountingSink sink;
    // Declared last, so it is destroyed first, while window still exists. A QObject removes itself
    // from its parent on deletion, so window does not delete it a second time.
    std::unique_ptr<TORVChatControl> control;
};

IrcServer* QtHost::server = nullptr;

TEST_F(QtHost, FourWritesConnectAndJoinTheDefaultChannelWhileReadsStayEmpty)
{
    window.show();
    connectAs("qthost", "#qt");
    const QString connected = QStringLiteral("Connected to 127.0.0.1:%1").arg(server->portText().c_str());
    EXPECT_TRUE(waitUntil([&] { return tabIndex(*control, "#qt") >= 0; })) << status().toStdString();
    // Exactly one of each: a second connection started by the four writes would fail here.
    EXPECT_EQ(countOf(status(), "Connecting to 127.0.0.1"), 1);
    EXPECT_EQ(countOf(status(), connected), 1);
    EXPECT_EQ(pagesOf(*control)->tabText(pagesOf(*control)->currentIndex()), "#qt");
    // Even after the writes, the four connection properties read back empty.
    for (const std::string& read : {control->Server(), control->Port(), control->Nickname(), control->DefaultChannel()})
        EXPECT_EQ(read, "");
    EXPECT_EQ(sink.create, 0) << "the form was created before the forwarders existed";
}

TEST_F(QtHost, WritingThePortAgainConnectsAgain)
{
    connectAs("twice", "");
    const QString connected = QStringLiteral("Connected to 127.0.0.1:%1").arg(server->portText().c_str());
    // An assert, so that the second wait cannot be satisfied by a first connection that was merely
    // late.
    ASSERT_TRUE(waitUntil([&] { return countOf(status(), connected) == 1; })) << status().toStdString();
    control->SetPort(server->portText());
    EXPECT_TRUE(waitUntil([&] { return countOf(status(), connected) == 2; })) << status().toStdString();
}

TEST_F(QtHost, PaintClickAndDoubleClickOnTheFormReachTheSink)
{
    window.show();
    // Waiting for exposure and a first paint makes sure the form is on screen before clicks are
    // sent.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return sink.paint > 0; }));

    QWidget& form = control->Chat();
    // The point lies on the form's own surface, not on a child control, so the form itself takes
    // the press.
    QTest::mouseClick(&form, Qt::LeftButton, {}, surfacePoint(form));
    EXPECT_EQ(sink.click, 1);
    QTest::mouseDClick(&form, Qt::LeftButton, {}, surfacePoint(form));
    EXPECT_EQ(sink.dblClick, 1);

    // A control that takes the press keeps it: the form hears nothing.
    QTest::mouseClick(inputLine(form), Qt::LeftButton);
    EXPECT_EQ(sink.click, 1);
    EXPECT_EQ(sink.dblClick, 1);
}

TEST_F(QtHost, KeysReachTheSinkWithKeyPreviewAndZeroDropsTheCharacter)
{
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QLineEdit* input = inputLine(control->Chat());
    ASSERT_NE(input, nullptr);

    QTest::keyClicks(input, "ab");
    EXPECT_EQ(sink.keys, "") << "without KeyPreview the page's input line keeps its keys";
    EXPECT_EQ(input->text(), "ab");

    // From here the form sees keys meant for its children, before the input line gets them.
    control->SetKeyPreview(true);
    input->clear();
    // Trace for "axyb": a passes, x becomes 0 and is dropped, y becomes z, b passes, which gives
    // "azb".
    sink.onKey = [](std::int16_t& key) {
        if (key == 'x')
            key = 0;
        else if (key == 'y')
            key = 'z';
    };
    QTest::keyClicks(input, "axyb");
    EXPECT_EQ(sink.keys, "axyb");
    EXPECT_EQ(input->text(), "azb");
}

TEST_F(QtHost, FocusEnteringAndLeavingTheFormActivatesAndDeactivates)
{
    auto* outside = new QLineEdit(&window);
    outside->move(0, 540);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    outside->setFocus();
    // Counts are reset after the focus moves of setup, so only the two moves below are counted.
    sink.activate = sink.deactivate = 0;

    inputLine(control->Chat())->setFocus();
    EXPECT_EQ(sink.activate, 1);
    EXPECT_TRUE(control->Active());
    outside->setFocus();
    EXPECT_EQ(sink.deactivate, 1);
    EXPECT_FALSE(control->Active());
}

TEST_F(QtHost, ADetachedSinkHearsNothing)
{
    // Attaching nullptr detaches the sink that SetUp attached.
    control->AttachEventSink(nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(&control->Chat(), Qt::LeftButton, {}, surfacePoint(control->Chat()));
    control->Chat().repaint();
    EXPECT_EQ(sink.paint + sink.click, 0);
}

// The sink goes away from inside its own event: the event that is running
// finishes, and nothing is heard after it.
TEST_F(QtHost, ASinkMayDetachItselfOrReleaseTheControlInsideItsEvent)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget& form = control->Chat();
    const QPoint surface = surfacePoint(form);
    // Detaching and dropping the test's own reference inside the click: the running event still
    // ends normally, and the second click is not heard.
    sink.onClick = [&] {
        control->AttachEventSink(nullptr);
        sink.events.reset();
    };
    QTest::mouseClick(&form, Qt::LeftButton, {}, surface);
    QTest::mouseClick(&form, Qt::LeftButton, {}, surface);
    EXPECT_EQ(sink.click, 1);

    CountingSink second;
    control->AttachEventSink(second.events);
    // The QPointer becomes null once the control is deleted, which is what the wait below watches
    // for.
    QPointer<TORVChatControl> watched = control.get();
    // release() takes the control from the fixture, so only deleteLater deletes it. The deletion
    // runs later from the event loop, where OnDestroy reaches the second sink once.
    second.onClick = [&] { control.release()->deleteLater(); };
    QTest::mouseClick(&form, Qt::LeftButton, {}, surface);
    EXPECT_TRUE(waitUntil([&] { return watched.isNull(); }));
    EXPECT_EQ(second.click, 1);
    EXPECT_EQ(second.destroy, 1);
}

TEST_F(QtHost, FocusShowsAMessageBoxSayingAAndChangesNothing)
{
    window.show();
    connectAs("focused", "");
    const QString before = status();
    const int pages = pagesOf(*control)->count();
    QString shown;
    // Focus() blocks in the message box's modal loop. This timer fires inside that loop, reads the
    // text and presses OK. If no box is active, shown stays empty and the check below fails.
    QTimer::singleShot(100, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    control->Focus();
    EXPECT_EQ(shown, "a");
    EXPECT_EQ(pagesOf(*control)->count(), pages);
    EXPECT_EQ(control->Caption(), "ORVChat");
    // The status may have grown since, but the text it held before is unchanged.
    EXPECT_TRUE(status().startsWith(before));
}

// Each property reads back what was written, and the widget shows it.
TEST_F(QtHost, FormPropertiesReadAndWriteTheWidgetsOwn)
{
    QWidget& form = control->Chat();
    control->SetCaption("Chat för alla");
    EXPECT_EQ(control->Caption(), "Chat för alla");
    EXPECT_EQ(form.windowTitle(), "Chat för alla");

    EXPECT_EQ(control->Color(), 0x8000000Fu);
    control->SetColor(0x00336699);
    EXPECT_EQ(control->Color(), 0x00336699u);
    // The colour is stored with red in the low byte: for 0x00336699, red is 0x99, green 0x66 and
    // blue 0x33.
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0x99, 0x66, 0x33));

    control->SetAxBorderStyle(afbSunken);
    EXPECT_EQ(control->frameShadow(), QFrame::Sunken);
    control->SetEnabled(false);
    EXPECT_FALSE(control->Enabled());
    EXPECT_FALSE(form.isEnabled());
    control->SetEnabled(true);

    QFont font = control->FormFont();
    font.setPointSize(13);
    control->SetFormFont(font);
    EXPECT_EQ(form.font().pointSize(), 13);

    control->SetPrintScale(poPrintToFit);
    control->SetSnapBuffer(4);
    control->SetHelpFile("chat.hlp");
    EXPECT_EQ(control->PrintScale(), poPrintToFit);
    EXPECT_EQ(control->SnapBuffer(), 4);
    EXPECT_EQ(control->HelpFile(), "chat.hlp");
    EXPECT_FALSE(control->AlignDisabled());
    EXPECT_EQ(control->VisibleDockClientCount(), 0);
}

// A label for failure messages, paired with a write that must be refused.
struct RefusedWrite {
    const char* name;
    std::function<void(TORVChatControl&)> write;
};

// Refused writes fail with a code and a message, change nothing and leave
// the control usable.
TEST_F(QtHost, RefusedWritesThrowTheirCodeAndLeaveTheControlUsable)
{
    const RefusedWrite writes[] = {
        {"border style", [](TORVChatControl& c) { c.SetAxBorderStyle(7); }},
        {"print scale", [](TORVChatControl& c) { c.SetPrintScale(-1); }},
        {"pixels per inch", [](TORVChatControl& c) { c.SetPixelsPerInch(0); }},
        {"colour", [](TORVChatControl& c) { c.SetColor(0x12000000); }},
        {"unknown desktop colour", [](TORVChatControl& c) { c.SetColor(0x800000FF); }},
        {"nickname with a line break", [](TORVChatControl& c) { c.SetNickname("bob\r\nQUIT"); }},
        {"channel with a line break", [](TORVChatControl& c) { c.SetDefaultChannel("#a\nJOIN #b"); }},
    };
    for (const RefusedWrite& w : writes) {
        try {
            w.write(*control);
            // Reached only if the write did not throw. Exceptions other than EComError are not
            // caught here and fail the test.
            ADD_FAILURE() << w.name << " was accepted";
        } catch (const com::EComError& e) {
            EXPECT_EQ(e.Code(), ORV_E_INVALIDARG) << w.name;
            EXPECT_STRNE(e.what(), "") << w.name;
        }
    }
    // The border style and colour are still at their starting values, so no refused write took
    // partial effect.
    EXPECT_EQ(control->AxBorderStyle(), afbNone);
    EXPECT_EQ(control->Color(), 0x8000000Fu);
    // The server and port were never written and the bad nick and channel were refused, so no
    // connection was started.
    EXPECT_EQ(status().count("Connecting to"), 0);
    control->SetCaption("still here");
    EXPECT_EQ(control->Caption(), "still here");
}

} // namespace
} // namespace orv::test
