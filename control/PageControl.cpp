/*
 * Gives the page control a tab bar that paints each tab's frame through the style but hands the
 * caption to OnDrawTab, and sizes each tab from its caption as Caption reads it. TPageControl
 * installs that bar and keeps both itself and the bar out of the focus chain. The free functions
 * tell pages apart by exact dynamic type and build captions whose '&' survives Caption's
 * unescaping.
 */
#include "control/PageControl.h"

#include "views/TextCodec.h"
#include "views/channel.h"
#include "views/quizpanel.h"

#include <QStyleOptionTab>
#include <QStylePainter>

#include <typeinfo>

namespace orv {

namespace {

// The selected caption is drawn 4 pixels further right than the others;
// this leaves it the same margin on its right.
constexpr int CaptionRoom = 2 * 8;

} // namespace

TTabCaptionBar::TTabCaptionBar(QWidget* parent) : QTabBar(parent)
{
    setDrawBase(true);
}

QString TTabCaptionBar::Caption(int index) const
{
    const QString text = tabText(index);
    QString caption;
    caption.reserve(text.size());
    // Example: "R&&D" gives "R&D", "&File" gives "File", and a trailing lone '&' is dropped.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "&&" is a plain '&'; a lone '&' only marks the next letter.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        else if (text[i] == u'&')
            continue;
        caption += text[i];
    }
    return caption;
}

// The selected tab goes last, so that its frame overlaps its neighbours the
// way the style draws it when it paints the captions itself.
void TTabCaptionBar::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    const int selected = currentIndex();
    for (int i = 0; i < count(); ++i)
        if (i != selected)
            PaintTab(painter, i);
    if (selected >= 0)
        PaintTab(painter, selected);
}

void TTabCaptionBar::PaintTab(QPainter& painter, int index)
{
    const QRect rect = tabRect(index);
    // Tabs scrolled out of the bar or with an invalid rectangle are skipped, and OnDrawTab is not
    // fired for them.
    if (!rect.isValid() || !rect.intersects(this->rect()))
        return;
    QStyleOptionTab option;
    initStyleOption(&option, index);
    // Text and icon are cleared so the style draws only the frame; the caption is left to the
    // handler.
    option.text.clear();
    option.icon = QIcon();
    style()->drawControl(QStyle::CE_TabBarTabShape, &option, &painter, this);
    painter.save();
    painter.setFont(font());
    Fire(OnDrawTab, painter, index, rect, index == currentIndex());
    painter.restore();
}

QSize TTabCaptionBar::tabSizeHint(int index) const
{
    QSize size = QTabBar::tabSizeHint(index);
    // Example: a caption 60 pixels wide needs 76, so a narrower style hint is widened to 76.
    const int needed = fontMetrics().horizontalAdvance(Caption(index)) + CaptionRoom;
    size.setWidth(std::max(size.width(), needed));
    size.setHeight(std::max(size.height(), fontMetrics().height() + 10));
    return size;
}

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent), FBar(new TTabCaptionBar(this))
{
    setTabBar(FBar);
    setFocusPolicy(Qt::NoFocus);
    FBar->setFocusPolicy(Qt::NoFocus);
}

TChannel* AsChannelPage(QWidget* page)
{
    // typeid compares the dynamic type, so a subclass of TChannel yields null.
    return page && typeid(*page) == typeid(TChannel) ? static_cast<TChannel*>(page) : nullptr;
}

TQuizzPanel* AsQuizPage(QWidget* page)
{
    return page && typeid(*page) == typeid(TQuizzPanel) ? static_cast<TQuizzPanel*>(page) : nullptr;
}

std::vector<TChannel*> ChannelPages(const QTabWidget& pages)
{
    std::vector<TChannel*> found;
    for (int i = 0; i < pages.count(); ++i)
        if (TChannel* page = AsChannelPage(pages.widget(i)))
            found.push_back(page);
    return found;
}

int QuizPageCount(const QTabWidget& pages)
{
    int count = 0;
    for (int i = 0; i < pages.count(); ++i)
        count += AsQuizPage(pages.widget(i)) ? 1 : 0;
    return count;
}

QString TabCaption(const std::string& bytes)
{
    // Example: "R&D" becomes "R&&D", which Caption turns back into "R&D".
    return ToDisplay(bytes).replace(u'&', QStringLiteral("&&"));
}

} // namespace orv
