#pragma once
// What the host tests share: reading what the control shows through Qt's
// widget tree (as a person reads the screen), the form's own surface for
// clicks, and bounded waits on Qt's loop.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <chrono>
#include <functional>
#include <string>

namespace orv::test {

using namespace std::chrono_literals;

inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
{
    return QTest::qWaitFor(done, int(timeout.count()));
}

// The control's page control: the one tab widget inside root.
inline QTabWidget* pagesOf(const QWidget& root)
{
    return root.findChild<QTabWidget*>();
}

inline int tabIndex(const QWidget& root, const QString& caption)
{
    const QTabWidget* pages = pagesOf(root);
    for (int i = 0; pages && i < pages->count(); ++i)
        if (pages->tabText(i).remove(QLatin1Char('&')) == caption)
            return i;
    return -1;
}

// The text of a page's message pane, found by its tab caption.
inline QString pageText(const QWidget& root, const QString& caption)
{
    const int index = tabIndex(root, caption);
    if (index < 0)
        return {};
    const auto* pane = pagesOf(root)->widget(index)->findChild<QPlainTextEdit*>();
    return pane ? pane->toPlainText() : QString();
}

inline int countOf(const QString& text, const QString& part)
{
    return int(text.count(part));
}

// A point of the form's own surface: beside the tabs, where the page
// control has nothing and passes the click on to the form.
inline QPoint surfacePoint(const QWidget& form)
{
    const QTabWidget* pages = pagesOf(form);
    const QTabBar* bar = pages->tabBar();
    const QPoint inPages(bar->geometry().right() + 20, bar->geometry().center().y());
    return pages->mapTo(&form, inPages);
}

// The input line of the selected page.
inline QLineEdit* inputLine(const QWidget& root)
{
    QWidget* page = pagesOf(root)->currentWidget();
    return page ? page->findChild<QLineEdit*>() : nullptr;
}

} // namespace orv::test
