/*
 * Fills the gallery's quiz panel with three questions and their answers, two of them ticked, and
 * drives a chat page's input line with synthetic key events. Each character goes to the edit as a
 * press and release pair, so the edit's own key handling runs: sent lines, a nick completion and a
 * half-typed line.
 */
#include "QuizGallery.h"

#include "views/channel.h"
#include "views/quizpanel.h"
#include "views/tmyedit.h"

#include <QApplication>
#include <QKeyEvent>

namespace orv::gallery {

void FillQuizPage(TQuizzPanel& quiz)
{
    quiz.AddQuestion("Which port does IRC use by default?", 1);
    quiz.AddAnswer("6667", 1, 1);
    quiz.AddAnswer("80", 1, 2);
    quiz.AddAnswer("113", 1, 3);
    quiz.AddQuestion("Which mode makes a user a channel operator?", 2);
    quiz.AddAnswer("+o", 2, 1);
    quiz.AddAnswer("+v", 2, 2);
    quiz.AddQuestion("What does a client answer to a CTCP VERSION request?", 3);
    quiz.AddAnswer("Its name & version, in a NOTICE", 3, 1);
    quiz.AddAnswer("Nothing: <VERSION> is for servers", 3, 2);
    // These lists are indexed from 0, while the numbers passed to AddQuestion and AddAnswer start
    // at 1.
    quiz.Questions()[0].second->Answers()[0].second->setChecked(true);
    quiz.Questions()[2].second->Answers()[0].second->setChecked(true);
}

namespace {

void Press(TCEdit& edit, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&edit, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(&edit, &release);
}

void Type(TCEdit& edit, const QString& text)
{
    // Each character is sent with no key code and the character as the event's text.
    for (const QChar c : text)
        Press(edit, Qt::Key_unknown, QString(c));
}

} // namespace

void UseInputLine(TChannel& page)
{
    TCEdit& edit = *page.InputLine();
    // Clearing first keeps leftover text from being sent in front of the first line.
    edit.clear();
    for (const char* line : {"thanks, the wifi works again", "/quit"}) {
        Type(edit, QString::fromUtf8(line));
        Press(edit, Qt::Key_Return);
    }
    Type(edit, QStringLiteral("ok tor"));
    // Tab after "ok tor" asks the edit to complete the nick that starts with "tor", and the rest
    // of the line is typed after the completion.
    Press(edit, Qt::Key_Tab);
    Type(edit, QStringLiteral(", is 6.9 safe on laptops?"));
    edit.setFocus();
}

} // namespace orv::gallery
