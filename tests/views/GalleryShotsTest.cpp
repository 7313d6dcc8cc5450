// The gallery's pictures show the palette: a black pane, white nicks,
// lavender text, a blue link under the pointer, a red ignored nick and a
// red caption on the unread tab.
#include "GalleryPages.h"

#include "views/MessagePane.h"
#include "views/Palette.h"
#include "views/channel.h"
#include "views/nicklist.h"

#include <QListView>
#include <QTabBar>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace orv::gallery {
namespace {

// True when some pixel of the area has the colour.  Text is drawn with
// smoothed edges, so its strokes come close to the colour without always
// reaching it; the tolerance is far below the distance between any two
// colours of the palette.
bool HasColor(const QImage& image, const QRect& area, TColor color)
{
    const QColor wanted = ToQColor(color);
    const auto near = [](int a, int b) { return std::abs(a - b) <= 24; };
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!image.rect().contains(x, y))
                continue;
            const QColor pixel = image.pixelColor(x, y);
            if (near(pixel.red(), wanted.red()) && near(pixel.green(), wanted.green()) &&
                near(pixel.blue(), wanted.blue()))
                return true;
        }
    return false;
}

class GalleryShots : public ::testing::Test {
protected:
    GalleryShots()
    {
        for (auto& [name, image] : gallery.Shots())
            shots[name] = image;
    }
    // The screen area of a piece of pane text, in window coordinates.
    QRect TextArea(TChannel& page, const QString& text, int width)
    {
        const QPoint at = TGallery::PointOfText(*page.MessagePane(), text);
        const QPoint inWindow = page.MessagePane()->viewport()->mapTo(&gallery.Window, at);
        return QRect(inWindow.x() - 3, inWindow.y() - 6, width, 13);
    }

    TGallery gallery;
    std::map<std::string, QImage> shots;
};

TEST_F(GalleryShots, EveryPageIsWritten)
{
    for (const char* name :
         {"status", "channellist", "channel-hot-link", "channel-hot-nick", "private", "quiz", "input"}) {
        ASSERT_TRUE(shots.count(name)) << name;
        EXPECT_EQ(shots[name].size(), gallery.Window.size()) << name;
    }
}

TEST_F(GalleryShots, ChannelPageShowsThePaletteColours)
{
    const QImage& shot = shots["channel-hot-link"];
    TChannel& page = *gallery.Busy;
    // Pane background, right of a short line.
    const QPoint blank = page.MessagePane()->viewport()->mapTo(&gallery.Window, QPoint(page.MessagePane()->viewport()->width() - 8, 4));
    EXPECT_EQ(shot.pixel(blank), ToQColor(clBlack).rgb());
    EXPECT_TRUE(HasColor(shot, TextArea(page, "<alice> morning", 40), NickColor));
    EXPECT_TRUE(HasColor(shot, TextArea(page, "morning all", 40), TextColor));
    EXPECT_TRUE(HasColor(shot, TextArea(page, "http://www.example.org", 120), clBlue));
    EXPECT_FALSE(HasColor(shot, TextArea(page, "http://www.example.org", 120), clWhite));

    QListView& list = *page.NickListView();
    const QRect spammer = list.visualRect(page.NickList().index(page.NickList().RowOf(page.FindNick("spammer"))));
    const QRect inWindow(list.viewport()->mapTo(&gallery.Window, spammer.topLeft()), spammer.size());
    EXPECT_TRUE(HasColor(shot, inWindow, clRed));
    EXPECT_TRUE(HasColor(shot, QRect(list.viewport()->mapTo(&gallery.Window, QPoint(list.viewport()->width() - 4, list.viewport()->height() - 4)), QSize(1, 1)), clInputBack));

    // The private page got text while another page was shown.
    QTabBar& tabs = *gallery.Pages->tabBar();
    const QRect privateTab(tabs.mapTo(&gallery.Window, tabs.tabRect(gallery.Pages->indexOf(gallery.Private)).topLeft()),
                           tabs.tabRect(gallery.Pages->indexOf(gallery.Private)).size());
    const QRect busyTab(tabs.mapTo(&gallery.Window, tabs.tabRect(gallery.Pages->indexOf(gallery.Busy)).topLeft()),
                        tabs.tabRect(gallery.Pages->indexOf(gallery.Busy)).size());
    EXPECT_TRUE(HasColor(shot, privateTab, clRed));
    EXPECT_FALSE(HasColor(shot, busyTab, clRed));
    EXPECT_FALSE(HasColor(shots["private"], privateTab, clRed));
}

} // namespace
} // namespace orv::gallery
