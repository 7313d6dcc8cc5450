// The channel list page without a server: rows in arrival order, and a
// double click joins the row's channel.
#include "ViewsTestKit.h"

#include "views/channellist.h"

#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace orv::test {
namespace {

TEST(ChannelListPage, AppendsRowsAndJoinsTheDoubleClickedOne)
{
    PageFixture f;
    auto* list = new TChannelList(&f.owner, &f.pages, &f.engine);
    f.owner.show();
    // The duplicate name is kept: three rows, and row 2 is the second #linux.
    for (const char* name : {"#linux", "#help", "#linux"})
        list->AddChannel(name, "topic of " + std::string(name), 12);
    ASSERT_EQ(list->RowCount(), 3);
    EXPECT_EQ(list->ChannelAt(2), "#linux");
    QAbstractItemModel& model = *list->List()->model();
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Channelname");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Users");
    EXPECT_EQ(model.index(1, 1).data().toString(), "topic of #help");
    // Every row was added with 12 users, shown as text in column 2.
    EXPECT_EQ(model.index(1, 2).data().toString(), "12");
    // Lets pending layout run before the first column's width is checked.
    QApplication::processEvents();
    EXPECT_GE(list->List()->columnWidth(0), 200);

    f.sent.clear();
    // With no row selected, the double-click handler sends nothing.
    list->OnDblClick();
    EXPECT_TRUE(f.sent.empty()) << "no row selected";
    const QRect row = list->List()->visualRect(model.index(1, 0));
    // The single click selects row 1, then the double click on it sends the join.
    QTest::mouseClick(list->List()->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->List()->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(f.sent, (std::vector<std::string>{"Join #help"}));
}

} // namespace
} // namespace orv::test
