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

void TMessagePane::RemoveFirstLine()
{
    if (LineCount() <= 0)
        return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void TMessagePane::AppendRun(const QString& text, TColor color, int style, bool endLine)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format = cursor.charFormat();
    format.setForeground(ToQColor(color));
    if (style >= 0)
        ApplyStyle(format, style);
    cursor.insertText(WithVisibleBreaks(text), format);
    if (endLine)
        cursor.insertBlock(QTextBlockFormat(), format);
}

void TMessagePane::CaretToEnd()
{
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    ensureCursorVisible();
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
