// The input line of a chat page driven by keys: text typed or pasted, Tab
// completion from the page's nick list, Enter through the command
// interpreter to a connected engine, and the history keys.  The input picks
// the page (status, channel or private), the nicks listed and the keys.
// What the engine sends must stay whole lines, and the history stays
// within its bound.
#include "views/Palette.h"
#include "views/channel.h"
#include "views/channelControl.h"
#include "views/tmyedit.h"

#include "EngineHarness.h"
#include "FuzzSupport.h"
#include "QtFuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTabWidget>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace orv::fuzz;

namespace {

void Press(QWidget& widget, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(&widget, &release);
}

// Text as the user may bring it: typed key by key or pasted whole, read
// as UTF-8 or as Latin-1 so that any bytes make some text.
QString AsText(const std::string& bytes, bool utf8)
{
    return utf8 ? QString::fromUtf8(bytes.data(), qsizetype(bytes.size()))
                : QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

void RunKeys(FuzzedDataProvider& input, orv::TChannel& page)
{
    orv::TCEdit& edit = *page.InputLine();
    for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
        switch (input.ConsumeIntegralInRange(0, 8)) {
        case 0:
            edit.insert(AsText(input.ConsumeRandomLengthString(48), input.ConsumeBool()));
            break;
        case 1:
            for (const QChar c : AsText(input.ConsumeRandomLengthString(8), input.ConsumeBool()))
                Press(edit, c.unicode() < 0x80 ? c.toUpper().unicode() : Qt::Key_unknown, QString(c));
            break;
        case 2:
            Press(edit, Qt::Key_Tab);
            break;
        case 3:
            Press(edit, input.ConsumeBool() ? Qt::Key_Return : Qt::Key_Enter);
            break;
        case 4:
            Press(edit, Qt::Key_Up);
            break;
        case 5:
            Press(edit, Qt::Key_Down);
            break;
        case 6:
            edit.setCursorPosition(input.ConsumeIntegralInRange(0, int(edit.text().size())));
            break;
        case 7:
            page.AddNick(input.ConsumeRandomLengthString(16), input.ConsumeIntegralInRange(0, 2));
            break;
        case 8:
            page.RemoveNick(input.ConsumeRandomLengthString(16));
            break;
        }
    }
}

struct Pages {
    explicit Pages(orv::TAmbrel& engine) : tabs(new QTabWidget(&owner)), channels(tabs, &owner, nullptr, &engine)
    {
        status = channels.NewChannel("Status");
        status->SetStatusPage(true);
        channel = channels.NewChannel("#chan");
        query = channels.NewChannel("bob");
    }
    QWidget owner;
    QTabWidget* tabs;
    orv::TChannelControl channels;
    orv::TChannel* status;
    orv::TChannel* channel;
    orv::TChannel* query;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartOffscreenApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static LoopbackListener listener;
    static EngineSession* session = new EngineSession(listener, true);
    orv::TAmbrel& engine = session->Engine();
    engine.IrcOptions().MyNick = std::string(EngineSession::Nick);

    FuzzedDataProvider input(data, size);
    auto pages = std::make_unique<Pages>(engine);
    orv::TChannel* const choice[] = {pages->status, pages->channel, pages->query};
    orv::TChannel& page = *choice[input.ConsumeIntegralInRange(0, 2)];
    for (int n = input.ConsumeIntegralInRange(0, 6); n > 0; --n)
        page.AddNick(input.ConsumeRandomLengthString(12), input.ConsumeIntegralInRange(0, 2));
    RunKeys(input, page);
    ORV_FUZZ_CHECK(page.InputLine()->History().size() <= std::size_t(orv::HistorySize));
    pages.reset();

    // Everything the engine sends goes out as whole lines.
    PumpIdle();
    const std::string sent = session->TakeSent();
    ORV_FUZZ_CHECK(sent.empty() || sent.ends_with("\r\n"));
    return 0;
}
