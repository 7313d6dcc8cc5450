#include "views/MessagePane.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QTextBlock>

namespace orv {

namespace {

// Characters that the text document would turn into a new block.
QString WithVisibleBreaks(QString text)
{
    for (QChar& ch : text) {
        switch (ch.unicode()) {
        case u'\n':
            ch = QChar(0x240A);
            break;
        case u'\r':
            ch = QChar(0x240D);
            break;
        case 0x2029: // paragraph separator
        case 0xFDD0: // the document's frame marks
        case 0xFDD1:
            ch = QChar(0xFFFD);
            break;
        default:
            break;
        }
    }
    return text;
}

bool IsWordBreak(QChar ch)
{
    return ch == u' ' || ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator || ch == u'\n';
}

void ApplyStyle(QTextCharFormat& format, int style)
{
    format.setFontWeight(style & fsBold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(style & fsItalic);
    format.setFontUnderline(style & fsUnderline);
    format.setFontStrikeOut(style & fsStrikeOut);
}

} // namespace

TMessagePane::TMessagePane(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    // The pane only ever grows at its end and loses its first line; an undo
    // history would keep every removed line alive.
    setUndoRedoEnabled(false);
    viewport()->setMouseTracking(true);
}

int TMessagePane::LineCount() const
{
    // The document always ends in an empty block after the last line feed.
    return document()->blockCount() - 1;
}

// Each change below is one edit block of the document.  Outside a block
// every cursor step and insertion has the layout shape the line again to find
// the caret's x position, and every insertion into a line shapes it once
// more; inside one the document reports a single change when the block ends.
// Removing at the start and appending at the end stay two blocks, as one
// would report a change spanning the whole pane.  The cursors are placed by
// position, not moved: a move lays out the line it starts from even inside
// an edit block, and that line is one whose layout nobody needs.

void TMessagePane::RemoveFirstLine()
{
    if (LineCount() <= 0)
        return;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(document()->firstBlock().next().position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
}

void TMessagePane::AppendLine(std::initializer_list<TPaneRun> runs)
{
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(document()->characterCount() - 1);
    QTextCharFormat format = cursor.charFormat();
    for (const TPaneRun& run : runs) {
        format = cursor.charFormat();
        format.setForeground(ToQColor(run.Color));
        if (run.Style >= 0)
            ApplyStyle(format, run.Style);
        cursor.insertText(WithVisibleBreaks(run.Text), format);
    }
    cursor.insertBlock(QTextBlockFormat(), format);
    cursor.endEditBlock();
}

// Text appended through other cursors carries an end-of-text caret along,
// so the caret needs moving only after the user has clicked or selected.
void TMessagePane::CaretToEnd()
{
    const QTextCursor caret = textCursor();
    if (caret.hasSelection() || !caret.atEnd()) {
        QTextCursor end = caret;
        end.clearSelection();
        end.movePosition(QTextCursor::End);
        setTextCursor(end);
    }
    if (FScrollPending)
        return;
    FScrollPending = true;
    // Queued on the pane itself: a pane destroyed first takes the call with it.
    if (isVisible())
        QMetaObject::invokeMethod(this, &TMessagePane::ScrollPendingNow, Qt::QueuedConnection);
}

// Bringing the caret into view lays out a screenful of lines above it; a
// pane on a page in the background would pay that on every pass and show
// none of it, so its scroll waits for the pane to be shown.
void TMessagePane::ScrollPendingNow()
{
    if (!FScrollPending || !isVisible())
        return;
    FScrollPending = false;
    ensureCursorVisible();
}

// After the show has settled the pane's geometry.
void TMessagePane::showEvent(QShowEvent* event)
{
    QPlainTextEdit::showEvent(event);
    if (FScrollPending)
        QMetaObject::invokeMethod(this, &TMessagePane::ScrollPendingNow, Qt::QueuedConnection);
}

int TMessagePane::CharacterAt(const QPoint& viewportPos) const
{
    const QTextCursor cursor = cursorForPosition(viewportPos);
    const QRect caret = cursorRect(cursor);
    if (viewportPos.y() < caret.top() || viewportPos.y() > caret.bottom())
        return -1;
    int position = cursor.position();
    // The caret nearest to the pointer sits after the character when the
    // pointer is over that character's right half.
    if (position > cursor.block().position() && viewportPos.x() < caret.left())
        --position;
    return position;
}

std::pair<int, int> TMessagePane::WordAround(int position) const
{
    if (position < 0)
        return {position, position};
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return {position, position};
    const QString text = block.text();
    const int local = position - block.position();
    if (local >= text.size() || IsWordBreak(text.at(local)))
        return {position, position};
    int start = local;
    while (start > 0 && !IsWordBreak(text.at(start - 1)))
        --start;
    int end = local;
    while (end < text.size() && !IsWordBreak(text.at(end)))
        ++end;
    return {block.position() + start, block.position() + end};
}

QString TMessagePane::Range(int start, int end) const
{
    QTextCursor cursor(document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

QTextCharFormat TMessagePane::FormatAt(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.contains(position))
            return fragment.charFormat();
    }
    return block.charFormat();
}

TColor TMessagePane::ColorAt(int position) const
{
    return FromQColor(FormatAt(position).foreground().color());
}

int TMessagePane::StyleAt(int position) const
{
    const QTextCharFormat format = FormatAt(position);
    int style = 0;
    if (format.fontWeight() >= QFont::Bold)
        style |= fsBold;
    if (format.fontItalic())
        style |= fsItalic;
    if (format.fontUnderline())
        style |= fsUnderline;
    if (format.fontStrikeOut())
        style |= fsStrikeOut;
    return style;
}

void TMessagePane::FormatRange(int start, int end, TColor color, int style)
{
    QTextCursor cursor(document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setForeground(ToQColor(color));
    ApplyStyle(format, style);
    cursor.mergeCharFormat(format);
}

void TMessagePane::mousePressEvent(QMouseEvent* event)
{
    Fire(OnPress);
    QPlainTextEdit::mousePressEvent(event);
}

// The second press of a quick pair arrives as a double click; the page
// applies its own timing rule to every press.
void TMessagePane::mouseDoubleClickEvent(QMouseEvent* event)
{
    Fire(OnPress);
    QPlainTextEdit::mouseDoubleClickEvent(event);
}

void TMessagePane::mouseMoveEvent(QMouseEvent* event)
{
    QPlainTextEdit::mouseMoveEvent(event);
    Fire(OnMove, event->position().toPoint());
}

void TMessagePane::mouseReleaseEvent(QMouseEvent* event)
{
    QPlainTextEdit::mouseReleaseEvent(event);
    Fire(OnRelease);
}

void TMessagePane::contextMenuEvent(QContextMenuEvent* event)
{
    Fire(OnMenu, event->globalPos());
}

} // namespace orv
