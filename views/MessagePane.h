#pragma once
// The read-only pane that holds a page's conversation: coloured runs of
// plain text, one block per line.  It knows characters, positions and
// formats; what the text means is the page's business.
#include "platform/Event.h"
#include "views/Palette.h"

#include <QPlainTextEdit>

namespace orv {

// Font styles, as a set.
enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// One coloured piece of a line.  With a style the run gets exactly that
// style; with -1 it keeps the style found where it is inserted.
struct TPaneRun {
    QString Text;
    TColor Color;
    int Style = -1;
};

class TMessagePane : public QPlainTextEdit {
public:
    explicit TMessagePane(QWidget* parent = nullptr);

    // Lines ended by a line feed.
    int LineCount() const;
    void RemoveFirstLine();
    // Appends one line made of runs, ended by a line feed.  A line break
    // inside a run shows as a visible mark, so that one call never makes
    // more than one line.
    void AppendLine(std::initializer_list<TPaneRun> runs);
    // Caret to the end with nothing selected, at once; the scroll that
    // brings it into view follows when the event loop next gets control,
    // once however many lines came meanwhile.
    void CaretToEnd();
    // Carries out a scroll that CaretToEnd left for later, so that what the
    // pane shows can be measured now.  A hidden pane keeps it until shown.
    void ScrollPendingNow();

    // The position of the character under a point of the viewport, or -1.
    int CharacterAt(const QPoint& viewportPos) const;
    // The bounds of the run of characters around a position up to the
    // nearest space or line break; an empty range over a space, a line break
    // or nothing.
    std::pair<int, int> WordAround(int position) const;
    QString Range(int start, int end) const;
    // Colour and style of the character at a position.
    TColor ColorAt(int position) const;
    int StyleAt(int position) const;
    void FormatRange(int start, int end, TColor color, int style);
    // The plain text with one line feed after every line.
    QString Text() const { return toPlainText(); }

    Event<> OnPress;
    Event<const QPoint&> OnMove;
    Event<> OnRelease;
    Event<const QPoint&> OnMenu;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QTextCharFormat FormatAt(int position) const;

    bool FScrollPending = false;
};

} // namespace orv
