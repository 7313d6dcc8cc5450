#pragma once
// The host program's main window: the chat control placed in its middle
// through the component library's entry points, the four connection
// values written from the command line, the control's events in the
// status bar, and a menu with About and a second connect.
#include "ComponentLibrary.h"
#include "HostEventSink.h"

#include <QMainWindow>

#include <string>

class QLabel;

namespace orv::host {

struct TConnection {
    std::string Server = "127.0.0.1";
    std::string Port = "6667";
    std::string Nickname = "visitor";
    std::string Channel = "#orvchat";
};

class THostWindow : public QMainWindow {
public:
    THostWindow(const TComponentLibrary& library, TConnection connection);
    ~THostWindow() override;

    // Writes the four values, in the order that connects.
    void Connect();
    // Writes the port again: the control connects a second time.
    void ConnectAgain();
    void ShowAbout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenu();
    void Place();
    // Shows a failed call in the status bar with the control's own text.
    bool Checked(const char* what, OrvHResult hr);
    void ShowEvent(const char* name);

    TConnection FConnection;
    THostEventSink FSink;
    IORVChat* FChat = nullptr;
    IOrvControl* FControl = nullptr;
    QWidget* FSite = nullptr;
    QLabel* FLastEvent = nullptr;
    QLabel* FPaints = nullptr;
    int FPaintCount = 0;
};

} // namespace orv::host
