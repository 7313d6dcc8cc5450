#pragma once
// Runs the thread's own event loop inside Qt's.  The loop's descriptor is
// readable whenever it has work; Qt watches it like any socket and lets the
// loop do that work.  Because Qt watches it in every loop it runs, nested
// ones included (a modal box or dialog), socket notifications and timers
// keep flowing while such a box is open.
#include <QObject>

#include <chrono>

class QSocketNotifier;

namespace orv {

class TEventLoopBridge : public QObject {
public:
    // Bridges the calling thread's loop; create it on the GUI thread, one
    // per thread.
    explicit TEventLoopBridge(QObject* parent = nullptr);
    ~TEventLoopBridge() override;

    // One pass of the loop can run long: a socket that fell behind delivers
    // every line it has read before the pass ends.  Called between two
    // pieces of such work (the chat control calls it after each engine
    // event), this lets Qt run its timers, posted events and painting once
    // the pass has held the thread for longer than a slice.  The loop's
    // own notifications and the user's input wait for the pass to end, so
    // nothing re-enters the loop and no key acts in the middle of a line.
    static void YieldIfDue();

    static constexpr std::chrono::milliseconds Slice{8};

private:
    void ProcessPending();

    QSocketNotifier* FNotifier;
};

} // namespace orv
