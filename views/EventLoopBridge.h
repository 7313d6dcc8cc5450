#pragma once
// Runs the thread's own event loop inside Qt's.  The loop's descriptor is
// readable whenever it has work; Qt watches it like any socket and lets the
// loop do that work.  Because Qt watches it in every loop it runs, nested
// ones included (a modal box or dialog), socket notifications and timers
// keep flowing while such a box is open.
#include <QObject>

class QSocketNotifier;

namespace orv {

class TEventLoopBridge : public QObject {
public:
    // Bridges the calling thread's loop; create it on the GUI thread.
    explicit TEventLoopBridge(QObject* parent = nullptr);

private:
    void ProcessPending();

    QSocketNotifier* FNotifier;
};

} // namespace orv
