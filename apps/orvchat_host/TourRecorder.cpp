/*
 * Takes screenshots of a window at steps read from standard input. A socket notifier calls
 * ReadInput, which cuts the input into lines for HandleLine. Each "step" line schedules a delayed
 * Shoot and counts it in FOutstanding. "end" sets FEnded, and Finish quits the application only
 * when both hold, so shots scheduled before "end" are still taken.
 */
#include "TourRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <cstdio>

namespace orv::host {

TTourRecorder::TTourRecorder(QWidget& window, QString directory)
    : QObject(&window), FWindow(window), FDirectory(std::move(directory))
{
    QDir().mkpath(FDirectory);
    FInput = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(FInput, &QSocketNotifier::activated, this, [this] { ReadInput(); });
}

void TTourRecorder::ReadInput()
{
    char buffer[512];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // End of file or a read error disables the notifier, which would otherwise keep firing, and
    // acts as "end". Text after the last newline is dropped.
    if (n <= 0) {
        FInput->setEnabled(false);
        HandleLine("end");
        return;
    }
    // A partial line stays in FPending until its newline arrives.
    FPending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = FPending.find('\n')) != std::string::npos;) {
        const std::string line = FPending.substr(0, end);
        FPending.erase(0, end + 1);
        HandleLine(line);
    }
}

void TTourRecorder::HandleLine(const std::string& line)
{
    if (line.rfind("step ", 0) == 0) {
        const QString name = QString::fromStdString(line.substr(5));
        ++FOutstanding;
        QTimer::singleShot(SettleMs, this, [this, name] {
            Shoot(name);
            --FOutstanding;
            Finish();
        });
    } else if (line == "end" && !FEnded) {
        FEnded = true;
        Finish();
    }
}

void TTourRecorder::Finish()
{
    if (FEnded && FOutstanding == 0)
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

// What the display shows of the window, frame and embedded control
// included; where the display cannot be read, the window's own rendering.
void TTourRecorder::Shoot(const QString& name)
{
    QPixmap shot;
    if (QScreen* screen = FWindow.screen())
        shot = screen->grabWindow(FWindow.winId());
    if (shot.isNull())
        shot = FWindow.grab();
    const QString path =
        QDir(FDirectory).filePath(QStringLiteral("%1-%2.png").arg(++FShots, 2, 10, QLatin1Char('0')).arg(name));
    if (shot.save(path))
        std::printf("screenshot: %s\n", qPrintable(QDir(path).absolutePath()));
    else
        std::printf("screenshot failed: %s\n", qPrintable(path));
    std::fflush(stdout);
}

} // namespace orv::host
