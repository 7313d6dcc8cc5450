#pragma once
// The chat control's page control: a tab widget whose tab captions are
// drawn by its owner.  The tab bar still draws each tab's frame in the
// platform's style; the caption text is left to OnDrawTab, so the owner
// decides its colour and where it sits.
//
// Also the page-kind tests the control relies on: a channel, private or
// status page is exactly a TChannel; the channel list and quiz pages share
// the page control but are never taken for one.
#include "platform/Event.h"

#include <QTabBar>
#include <QTabWidget>

#include <vector>

class QPainter;

namespace orv {

class TChannel;
class TQuizzPanel;

class TTabCaptionBar : public QTabBar {
public:
    explicit TTabCaptionBar(QWidget* parent = nullptr);

    // Painter, tab index, tab rectangle, whether the tab is the selected one.
    Event<QPainter&, int, const QRect&, bool> OnDrawTab;

    // The caption as it reads: the tab text without its mnemonic marks.
    QString Caption(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Room for a caption that the selected tab draws further right.
    QSize tabSizeHint(int index) const override;

private:
    void PaintTab(QPainter& painter, int index);
};

class TPageControl : public QTabWidget {
public:
    explicit TPageControl(QWidget* parent = nullptr);

    TTabCaptionBar& CaptionBar() const { return *FBar; }

private:
    TTabCaptionBar* FBar;
};

// The page when it is exactly a TChannel, else null.
TChannel* AsChannelPage(QWidget* page);
// The page when it is exactly a TQuizzPanel, else null.
TQuizzPanel* AsQuizPage(QWidget* page);
// Every channel page of the page control, in tab order.
std::vector<TChannel*> ChannelPages(const QTabWidget& pages);
// The number of quiz pages in the page control.
int QuizPageCount(const QTabWidget& pages);
// A byte string as a tab caption: '&' shows as itself, not as a mnemonic.
QString TabCaption(const std::string& bytes);

} // namespace orv
