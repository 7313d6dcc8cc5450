#include "views/EventLoopBridge.h"

#include "platform/EventLoop.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QtDebug>

#include <exception>

namespace orv {

namespace {

using Clock = std::chrono::steady_clock;

// The thread's bridge and the pass it is running, if any.
struct PassState {
    TEventLoopBridge* Bridge = nullptr;
    bool InPass = false;
    bool Yielding = false;
    Clock::time_point SliceStart;
};

thread_local PassState pass;

} // namespace

TEventLoopBridge::TEventLoopBridge(QObject* parent)
    : QObject(parent),
      FNotifier(new QSocketNotifier(platform::EventLoop::current().descriptor(), QSocketNotifier::Read, this))
{
    connect(FNotifier, &QSocketNotifier::activated, this, &TEventLoopBridge::ProcessPending);
    pass.Bridge = this;
}

TEventLoopBridge::~TEventLoopBridge()
{
    if (pass.Bridge == this)
        pass.Bridge = nullptr;
}

// The descriptor stays readable while work remains, so whatever one pass
// leaves is picked up on Qt's next round.  A modal box opened inside a pass
// runs this again in its own loop; the outer pass's state comes back after.
void TEventLoopBridge::ProcessPending()
{
    const PassState outer = pass;
    pass.InPass = true;
    pass.Yielding = false;
    pass.SliceStart = Clock::now();
    // An exception cannot cross Qt's event loop; sockets hand theirs to their
    // own background-exception event, so one arriving here is a stray.
    try {
        platform::EventLoop::current().processPending();
    } catch (const std::exception& e) {
        qWarning("event loop: %s", e.what());
    }
    pass.InPass = outer.InPass;
    pass.Yielding = outer.Yielding;
    pass.SliceStart = outer.SliceStart;
}

void TEventLoopBridge::YieldIfDue()
{
    if (!pass.InPass || pass.Yielding || !pass.Bridge || Clock::now() - pass.SliceStart < Slice)
        return;
    // Not every Qt event dispatcher honours ExcludeSocketNotifiers, so the
    // loop's notifier is switched off for the time being instead.
    QSocketNotifier* notifier = pass.Bridge->FNotifier;
    pass.Yielding = true;
    notifier->setEnabled(false);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The bridge may have gone with the last chat control in that time.
    if (pass.Bridge && pass.Bridge->FNotifier == notifier)
        notifier->setEnabled(true);
    pass.Yielding = false;
    pass.SliceStart = Clock::now();
}

} // namespace orv
