#include "views/EventLoopBridge.h"

#include "platform/EventLoop.h"

#include <QSocketNotifier>
#include <QtDebug>

#include <exception>

namespace orv {

TEventLoopBridge::TEventLoopBridge(QObject* parent)
    : QObject(parent),
      FNotifier(new QSocketNotifier(platform::EventLoop::current().descriptor(), QSocketNotifier::Read, this))
{
    connect(FNotifier, &QSocketNotifier::activated, this, &TEventLoopBridge::ProcessPending);
}

// The descriptor stays readable while work remains, so whatever one pass
// leaves is picked up on Qt's next round.
void TEventLoopBridge::ProcessPending()
{
    // An exception cannot cross Qt's event loop; sockets hand theirs to their
    // own background-exception event, so one arriving here is a stray.
    try {
        platform::EventLoop::current().processPending();
    } catch (const std::exception& e) {
        qWarning("event loop: %s", e.what());
    }
}

} // namespace orv
