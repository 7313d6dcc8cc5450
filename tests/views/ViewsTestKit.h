#pragma once
// What the page tests share: a page control with a registry and an ignore
// list as the chat control has them, an engine whose outgoing lines are
// recorded through its own BeforeQuote event, and a reader for the coloured
// runs of a message pane.
#include "irc/ambrel.h"
#include "views/IgnoreList.h"
#include "views/MessagePane.h"
#include "views/Palette.h"
#include "views/TextCodec.h"
#include "views/channel.h"
#include "views/nicklist.h"
#include "views/channelControl.h"

#include <QTabWidget>
#include <QTextBlock>

#include <algorithm>
#include <string>
#include <vector>

namespace orv::test {

// The chat control's ignore list: membership without regard to letter case.
class CaseInsensitiveIgnoreList : public IIgnoreList {
public:
    bool IsIgnored(const std::string& nick) const override
    {
        return std::any_of(Nicks.begin(), Nicks.end(), [&](const std::string& n) { return SameTextAscii(n, nick); });
    }
    void AddIgnore(const std::string& nick) override
    {
        if (!IsIgnored(nick))
            Nicks.push_back(nick);
    }
    void RemoveIgnore(const std::string& nick) override
    {
        std::erase_if(Nicks, [&](const std::string& n) { return SameTextAscii(n, nick); });
    }
    std::vector<std::string> Nicks;
};

// One coloured run of a pane line.
struct TextRun {
    std::string Text;
    TColor Color;
    int Style;
    bool operator==(const TextRun&) const = default;
};

// Inside a test body "Run" names the test's own method; use TextRun there.
using Run = TextRun;

inline std::vector<TextRun> RunsOfLine(const TMessagePane& pane, int line)
{
    std::vector<TextRun> runs;
    const QTextBlock block = pane.document()->findBlockByNumber(line);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        runs.push_back({FromTyped(fragment.text()), pane.ColorAt(fragment.position()), pane.StyleAt(fragment.position())});
    }
    return runs;
}

inline std::string LineText(const TMessagePane& pane, int line)
{
    return FromTyped(pane.document()->findBlockByNumber(line).text());
}

inline std::string LastLine(const TMessagePane& pane)
{
    return LineText(pane, pane.LineCount() - 1);
}

// A chat control's worth of page machinery, without the chat control.
class PageFixture {
public:
    PageFixture()
        : registry(&pages, &owner, &ignoreList, &engine)
    {
        engine.BeforeQuote = [this](TObject*, std::string_view line) {
            sent.emplace_back(line);
            return false;
        };
        pages.setParent(&owner);
        owner.resize(700, 500);
        pages.resize(700, 500);
    }

    // Only the lines that went past BeforeQuote once: SendLine asks it again.
    std::vector<std::string> SentLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : sent)
            if (lines.empty() || lines.back() != line)
                lines.push_back(line);
        return lines;
    }

    QWidget owner;
    QTabWidget pages;
    CaseInsensitiveIgnoreList ignoreList;
    TAmbrel engine;
    TChannelControl registry;
    std::vector<std::string> sent;
};

} // namespace orv::test
