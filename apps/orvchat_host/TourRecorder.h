#pragma once
// Screenshots of the host window at the steps of a guided tour.  The steps
// arrive as lines on standard input ("step NAME", and "end" when the tour
// is over): after each step the window is given a moment to show what the
// step brought, then captured to DIR/NN-NAME.png, whose path is printed.
// After "end" (or when input closes) the program quits.
#include <QObject>
#include <QString>

#include <string>

class QSocketNotifier;
class QWidget;

namespace orv::host {

class TTourRecorder : public QObject {
public:
    // How long a step is given to reach the screen.
    static constexpr int SettleMs = 1500;

    TTourRecorder(QWidget& window, QString directory);

    // A screenshot now, outside the steps.
    void Shoot(const QString& name);

private:
    void ReadInput();
    void HandleLine(const std::string& line);
    void Finish();

    QWidget& FWindow;
    QString FDirectory;
    QSocketNotifier* FInput;
    std::string FPending;
    int FShots = 0;
    int FOutstanding = 0;
    bool FEnded = false;
};

} // namespace orv::host
