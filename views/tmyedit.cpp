#include "views/tmyedit.h"

#include "views/CommandInterpreter.h"
#include "views/Palette.h"
#include "views/TextCodec.h"
#include "views/channel.h"
#include "views/nicklist.h"
#include "views/user.h"

#include <QKeyEvent>
#include <QPointer>

#include <algorithm>

namespace orv {

namespace {

// A line break or NUL pasted into the line would end the IRC line early and
// turn the rest into a command of its own; a blank keeps every word.
std::string OneLine(std::string bytes)
{
    std::replace_if(bytes.begin(), bytes.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
    return bytes;
}

bool IsEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

TCEdit::TCEdit(QWidget* parent) : QLineEdit(parent) {}

void TCEdit::SetOnLine(LineHandler handler)
{
    FOnLine = std::move(handler);
}

void TCEdit::Attach(TChannel& page)
{
    if (FPage == &page)
        return;
    FPage = &page;
    SetNickList(&page.NickList());
    SetOnLine([&page](TCEdit*, const std::string& text) { return TCommandInterpreter(page).HandleLine(text); });
}

// Keys act when they go down, not when they come up: a fast typist's next
// character often goes down before Enter comes up, and must not join the
// line that Enter sends.
void TCEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        if (!text().isEmpty())
            CompleteNick();
        event->accept();
        return;
    }
    ForgetCompletion();
    if (IsEnter(key)) {
        EnterLine();
    } else if (key == Qt::Key_Down) {
        HistoryDown();
    } else if (key == Qt::Key_Up) {
        HistoryUp();
    } else {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Taken here, so that Enter does not go on to a dialog's default button.
    event->accept();
}

bool TCEdit::focusNextPrevChild(bool)
{
    return false;
}

void TCEdit::EnterLine()
{
    if (!FOnLine) {
        clear();
        return;
    }
    const std::string line = OneLine(FromTyped(text()));
    if (FHistory.size() >= std::size_t(HistorySize))
        FHistory.pop_front();
    FHistory.push_back(line);
    FHistoryIndex = int(FHistory.size());
    // The handler runs commands that reach the host and the other pages;
    // this line must still exist before it clears itself.
    const QPointer<TCEdit> self(this);
    const LineHandler handler = FOnLine;
    const bool taken = handler(this, line);
    if (self && taken)
        clear();
}

void TCEdit::HistoryDown()
{
    const int count = int(FHistory.size());
    ++FHistoryIndex;
    if (FHistoryIndex >= count) {
        FHistoryIndex = count;
        clear();
        return;
    }
    ShowHistoryEntry();
}

void TCEdit::HistoryUp()
{
    const int count = int(FHistory.size());
    if (count == 0 || FHistoryIndex <= 0)
        return;
    --FHistoryIndex;
    if (FHistoryIndex >= count)
        FHistoryIndex = count - 1;
    ShowHistoryEntry();
}

void TCEdit::ShowHistoryEntry()
{
    setText(QString::fromUtf8(FHistory[std::size_t(FHistoryIndex)]));
    setCursorPosition(int(text().size()));
}

void TCEdit::ForgetCompletion()
{
    FCompletionKey.clear();
    FLastMatch = nullptr;
}

namespace {

// The word the caret is in or just behind, as [start, end) of the line.
// A caret right after a word's ending blank still counts as behind it.
std::pair<qsizetype, qsizetype> WordAtCaret(const QString& line, qsizetype caret)
{
    qsizetype p = caret > 0 ? caret - 1 : 0;
    if (line[p] == QLatin1Char(' ') && p > 0)
        --p;
    if (line[p] == QLatin1Char(' '))
        return {caret, caret};
    qsizetype start = p;
    while (start > 0 && line[start - 1] != QLatin1Char(' '))
        --start;
    qsizetype end = p + 1;
    while (end < line.size() && line[end] != QLatin1Char(' '))
        ++end;
    return {start, end};
}

} // namespace

// Repeated presses step through the matching nicks in list order, always
// matching the text typed before the first press.
void TCEdit::CompleteNick()
{
    if (!FNickList)
        return;
    const QString line = text();
    const auto [start, end] = WordAtCaret(line, cursorPosition());
    if (FCompletionKey.isEmpty())
        FCompletionKey = line.mid(start, end - start);
    const QString key = FCompletionKey.toLower();

    bool firstPass = FLastMatch == nullptr;
    const int count = FNickList->Count();
    for (int row = 0; row < count; ++row) {
        const views::TUser* user = FNickList->At(row);
        if (!user)
            continue;
        const QString nick = ToDisplay(user->Nick);
        if (firstPass && !key.isEmpty() && nick.toLower().contains(key)) {
            setText(line.left(start) + nick + line.mid(end));
            setCursorPosition(int(start + nick.size()));
            // From the list's end the next press starts again at the top.
            FLastMatch = row == count - 1 ? nullptr : user;
            return;
        }
        if (user == FLastMatch)
            firstPass = true;
    }
}

} // namespace orv
