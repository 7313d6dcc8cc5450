// The channel page under a real pointer and real clicks: hot links and
// nicks, the text menu, double clicks, the nick-list menu, the splitter and
// closing pages.
#include "ViewsTestKit.h"

#include "views/nicklist.h"
#include "views/tmyedit.h"
#include "views/user.h"

#include "GalleryPages.h"

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

namespace orv::test {
namespace {

using gallery::TGallery;

// fixture is declared before page, so it is constructed first and page's initializer can use its
// registry.
class ChannelPage : public ::testing::Test {
protected:
    ChannelPage() : page(*fixture.registry.NewChannel("#chat"))
    {
        fixture.owner.show();
        // Showing the window and processing events sets widget geometry before any pointer
        // position is computed.
        QApplication::processEvents();
    }

    TMessagePane& pane() { return *page.MessagePane(); }
    void Hover(const QString& text, int occurrence = 0)
    {
        // A negative x means the text is not in the pane, and the assertion returns from the
        // helper before any move.
        const QPoint at = TGallery::PointOfText(pane(), text, occurrence);
        ASSERT_GE(at.x(), 0) << text.toStdString();
        QTest::mouseMove(pane().viewport(), at);
    }
    std::vector<std::pair<std::string, std::string>> TextMenu()
    {
        // Rebuilds first because the menu follows the current hot word; each entry's Target is
        // read through TMyMenuItem.
        page.RebuildTextMenu();
        std::vector<std::pair<std::string, std::string>> items;
        for (QAction* action : page.TextMenu()->actions())
            items.emplace_back(action->text().toStdString(), static_cast<TMyMenuItem*>(action)->Target);
        return items;
    }
    QAction* NickMenuItem(const QString& caption)
    {
        for (QAction* action : page.NickListMenu()->actions())
            if (action->text() == caption)
                return action;
        return nullptr;
    }

    PageFixture fixture;
    TChannel& page;
};

TEST_F(ChannelPage, HoveredNickIsUnderlinedInItsOwnColourAndOffersAPrivatePage)
{
    page.AddNick("Bob", 2);
    page.AddMessage("bob", "hello there", NickColor, TextColor, false);
    // The message comes from bob, but the hot word is Bob, the spelling in the nick list.
    Hover("<bob>");
    EXPECT_EQ(page.HotWord(), "Bob");
    EXPECT_EQ(pane().Range(page.HotStart(), page.HotEnd()).toStdString(), "<bob>");
    EXPECT_EQ(pane().ColorAt(page.HotStart()), NickColor);
    EXPECT_EQ(pane().StyleAt(page.HotStart()), int(fsUnderline));

    EXPECT_EQ(TextMenu(), (std::vector<std::pair<std::string, std::string>>{{"Private Message", "Bob"}}));
    page.TextMenu()->actions().front()->trigger();
    TChannel* privatePage = fixture.registry.FindChannel("Bob");
    ASSERT_NE(privatePage, nullptr);
    // The private page is created, but the shown page does not change.
    EXPECT_NE(fixture.pages.currentWidget(), privatePage);

    // Moving on puts the nick back as it was.
    Hover("there");
    // -1 marks that no text is hot; the nick loses its underline but keeps its colour.
    EXPECT_EQ(page.HotStart(), -1);
    EXPECT_EQ(pane().StyleAt(pane().Text().indexOf("<bob>")), 0);
    EXPECT_EQ(pane().ColorAt(pane().Text().indexOf("<bob>")), NickColor);
}

TEST_F(ChannelPage, HoveredLinkTurnsBlueAndUnderlinedThenWhite)
{
    page.AddLine("see xhttp://example.org/a now", TextColor, false);
    Hover("xhttp");
    const int start = pane().Text().indexOf("xhttp");
    EXPECT_EQ(page.HotStart(), start);
    EXPECT_EQ(page.HotWord(), "xhttp://example.org/a");
    // start + 5 is a character inside the link, past the xhttp prefix.
    EXPECT_EQ(pane().ColorAt(start + 5), clBlue);
    EXPECT_EQ(pane().StyleAt(start + 5), int(fsUnderline));
    EXPECT_EQ(TextMenu(), (std::vector<std::pair<std::string, std::string>>{
                              {"Open in new browser", "xhttp://example.org/a"},
                              {"Open in existing browser", "xhttp://example.org/a"}}));

    Hover("now");
    EXPECT_EQ(page.HotStart(), -1);
    // After the pointer leaves, the link is painted white, not in TextColor.
    EXPECT_EQ(pane().ColorAt(start + 5), clWhite);
    EXPECT_EQ(pane().StyleAt(start + 5), 0);
    EXPECT_TRUE(TextMenu().empty());
}

TEST_F(ChannelPage, TwoPressesWithin249MsOpenTheHotNicksPageAnd250DoNot)
{
    page.AddNick("alice", 1);
    page.AddMessage("alice", "hi", NickColor, TextColor, false);
    std::int64_t now = 1000000;
    // A fake clock makes the gap between the two presses exact instead of depending on real time.
    page.ClickClock = [&now] { return now; };
    // 250 runs first: once 249 has opened alice's page, FindChannel would find it in any later
    // case.
    for (const auto& [gap, opens] : std::vector<std::pair<int, bool>>{{250, false}, {249, true}}) {
        const QPoint at = TGallery::PointOfText(pane(), "<alice>");
        QTest::mouseMove(pane().viewport(), at);
        QTest::mouseClick(pane().viewport(), Qt::LeftButton, {}, at);
        now += gap;
        QTest::mouseMove(pane().viewport(), at);
        QTest::mouseClick(pane().viewport(), Qt::LeftButton, {}, at);
        // The large step keeps the next case's first press from pairing with this one.
        now += 10000;
        TChannel* privatePage = fixture.registry.FindChannel("alice");
        EXPECT_EQ(privatePage != nullptr, opens) << gap << " ms";
        if (privatePage) {
            EXPECT_EQ(fixture.pages.currentWidget(), privatePage) << gap << " ms";
        }
    }
}

TEST_F(ChannelPage, DoubleClickOnAnOperatorOpensAndShowsTheBarePrivatePage)
{
    page.AddNick("alice", 1);
    page.AddNick("bob", 0);
    QListView& list = *page.NickListView();
    // The row comes from the model's RowOf, not from insertion order.
    const QRect row = list.visualRect(page.NickList().index(page.NickList().RowOf(page.FindNick("alice"))));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, row.center());
    TChannel* alice = fixture.registry.FindChannel("alice");
    ASSERT_NE(alice, nullptr);
    // No page named @alice is made; the page takes the bare nick.
    EXPECT_EQ(fixture.registry.FindChannel("@alice"), nullptr);
    EXPECT_EQ(fixture.pages.currentWidget(), alice);
    EXPECT_EQ(fixture.owner.focusWidget(), alice->InputLine());
}

TEST_F(ChannelPage, NickListMenuWhoisAndIgnoreActOnTheSelectedEntryOnly)
{
    page.AddNick("bob", 2);
    QAction* whois = NickMenuItem("Whois");
    QAction* ignore = NickMenuItem("Ignore");
    ASSERT_TRUE(whois && ignore && NickMenuItem("Private message"));

    // With no entry selected, both items do nothing: nothing is sent, nothing is ignored and no
    // check mark is set.
    whois->trigger();
    ignore->trigger();
    EXPECT_TRUE(fixture.sent.empty());
    EXPECT_TRUE(fixture.ignoreList.Nicks.empty());
    EXPECT_FALSE(ignore->isChecked());

    page.SelectUser(page.FindNick("bob"));
    whois->trigger();
    EXPECT_EQ(fixture.sent, (std::vector<std::string>{"WHOIS bob"}));
    ignore->trigger();
    EXPECT_EQ(fixture.ignoreList.Nicks, (std::vector<std::string>{"bob"}));
    const QModelIndex bob = page.NickList().index(0);
    // The ignored nick is drawn in red in the nick list.
    EXPECT_EQ(bob.data(Qt::ForegroundRole).value<QBrush>().color(), ToQColor(clRed));

    // Opening the menu shows the check mark from the ignore list itself.
    fixture.ignoreList.Nicks = {"BOB"};
    ignore->setChecked(false);
    emit page.NickListMenu()->aboutToShow();
    EXPECT_TRUE(ignore->isChecked());
    ignore->trigger();
    // Triggering the checked item removes the nick and its red colour.
    EXPECT_TRUE(fixture.ignoreList.Nicks.empty());
    EXPECT_FALSE(bob.data(Qt::ForegroundRole).isValid());
}

TEST_F(ChannelPage, NickEventsPrintOnlyForListedNicks)
{
    page.AddNick("bob", 2);
    // Neither event names a listed nick, so the pane stays empty.
    page.UserQuit("nobody", "bye");
    page.RenameNick("nobody", "somebody");
    EXPECT_EQ(pane().LineCount(), 0);
    page.RenameNick("bob", "rob");
    // Renaming keeps the + prefix the caption had.
    EXPECT_EQ(page.NickList().CaptionAt(0), "+rob");
    EXPECT_EQ(pane().LineCount(), 1);
    EXPECT_EQ(LastLine(pane()).substr(8), "* bob is now known as rob");
}

TEST_F(ChannelPage, SplitterKeepsTheNickListBetween100And250Pixels)
{
    QSplitter& splitter = *page.Splitter();
    QWidget* handle = splitter.handle(1);
    ASSERT_NE(handle, nullptr);
    // Dragging the handle right by width minus wanted asks for a nick list of width wanted: 99 is
    // raised to 100, 251 lowered to 250, and 180 is kept.
    for (const auto& [wanted, expected] : std::vector<std::pair<int, int>>{{99, 100}, {251, 250}, {180, 180}}) {
        const int width = page.NickListView()->width();
        const QPoint from = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        QTest::mouseMove(handle, from + QPoint(width - wanted, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(width - wanted, 0));
        EXPECT_EQ(page.NickListView()->width(), expected) << "dragged to " << wanted;
    }
}

TEST_F(ChannelPage, StatusModeHidesCloseControlAndNickListForGood)
{
    page.SetStatusPage(true);
    EXPECT_TRUE(page.IsStatus());
    EXPECT_FALSE(page.ClosePanel()->isVisible());
    EXPECT_FALSE(page.NickListView()->isVisible());
    page.SetStatusPage(false);
    EXPECT_FALSE(page.IsStatus());
    // Leaving status mode does not bring the nick list back.
    EXPECT_FALSE(page.NickListView()->isVisible());
}

TEST_F(ChannelPage, ClosingPartsDetachesAndShowsTheTabBefore)
{
    TChannel& second = *fixture.registry.NewChannel("#two");
    TChannel& third = *fixture.registry.NewChannel("alice");
    fixture.pages.setCurrentWidget(&third);
    // Closing the current last tab sends a part, drops the page from the registry, shows the tab
    // before it and leaves the widget parented to the owner window.
    QTest::mouseClick(third.CloseLabel(), Qt::LeftButton);
    EXPECT_EQ(fixture.sent, (std::vector<std::string>{"part alice :Parts"}));
    EXPECT_EQ(fixture.registry.FindChannel("alice"), nullptr);
    EXPECT_EQ(fixture.pages.currentWidget(), &second);
    EXPECT_EQ(third.parentWidget(), &fixture.owner);

    // The first page has no tab before it: the one that takes its place shows.
    QTest::mouseClick(page.ClosePanel(), Qt::LeftButton, {}, QPoint(5, 8));
    EXPECT_EQ(fixture.sent.back(), "part #chat :Parts");
    EXPECT_EQ(fixture.pages.count(), 1);
    // With #chat gone, the remaining page, #two, is shown.
    EXPECT_EQ(fixture.pages.currentWidget(), &second);
    // A later join of the same name gets a new page.
    EXPECT_NE(fixture.registry.NewChannel("#chat"), &page);
}

} // namespace
} // namespace orv::test
