/*
 * Builds the main window around a site widget, creates the control through the library's class
 * factory, obtains its IOrvControl interface, advises the event sink and parents the control into
 * the site. The event filter keeps the control's rectangle equal to the site on every resize.
 * Connection values are written as properties, and each call's result passes through Checked,
 * which shows a failure together with the control's error text in the status bar.
 */
#include "HostWindow.h"

#include <QEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTime>

#include <cstdlib>

namespace orv::host {

THostWindow::THostWindow(const TComponentLibrary& library, TConnection connection)
    : FConnection(std::move(connection))
{
    setWindowTitle(QStringLiteral("ORVChat host — %1").arg(QString::fromStdString(library.Version())));
    FSite = new QWidget(this);
    FSite->setMinimumSize(640, 420);
    setCentralWidget(FSite);
    FLastEvent = new QLabel(this);
    FPaints = new QLabel(this);
    statusBar()->addWidget(FLastEvent, 1);
    statusBar()->addPermanentWidget(FPaints);
    BuildMenu();

    FChat = library.CreateInstance(CLSID_ORVChat);
    void* control = nullptr;
    FChat->lpVtbl->QueryInterface(FChat, &IID_IOrvControl, &control);
    FControl = static_cast<IOrvControl*>(control);
    // Both hooks are set before Advise, so events raised from then on reach the labels.
    FSink.OnEvent = [this](const char* name) { ShowEvent(name); };
    FSink.OnPaint = [this] { FPaints->setText(QStringLiteral("OnPaint × %1").arg(++FPaintCount)); };
    Checked("Advise", FControl->lpVtbl->Advise(FControl, FSink.AsUnknown()));
    Place();
}

// The sink goes first, so that the control's destruction tells nobody.
THostWindow::~THostWindow()
{
    FControl->lpVtbl->Advise(FControl, nullptr);
    FControl->lpVtbl->Release(FControl);
    FChat->lpVtbl->Release(FChat);
}

void THostWindow::BuildMenu()
{
    QMenu* chat = menuBar()->addMenu(QStringLiteral("&Chat"));
    chat->addAction(QStringLiteral("Connect &again"), this, [this] { ConnectAgain(); });
    chat->addSeparator();
    chat->addAction(QStringLiteral("&Quit"), this, [this] { close(); });
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("&About ORVChat…"), this, [this] { ShowAbout(); });
}

// The control sits in the site widget and follows its size.
void THostWindow::Place()
{
    // winId() gives the site a native window if it has none, so the control has a real window to
    // parent into.
    Checked("SetParentWindow", FControl->lpVtbl->SetParentWindow(FControl, FSite->winId()));
    FSite->installEventFilter(this);
    // The first rectangle matches the site's current size; later sizes come through eventFilter.
    Checked("SetObjectRect", FControl->lpVtbl->SetObjectRect(FControl, 0, 0, FSite->width(), FSite->height()));
    Checked("Visible", FChat->lpVtbl->put_Visible(FChat, ORV_TRUE));
}

bool THostWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FSite && event->type() == QEvent::Resize)
        FControl->lpVtbl->SetObjectRect(FControl, 0, 0, FSite->width(), FSite->height());
    // The base filter's result is returned, so the resize still reaches the site.
    return QMainWindow::eventFilter(watched, event);
}

void THostWindow::Connect()
{
    const TConnection& c = FConnection;
    // The && chain stops at the first rejected value. Server and nickname are written before the
    // port, which ConnectAgain shows is the write that starts a connection, and the channel comes
    // last.
    Checked("server", FChat->lpVtbl->put_server(FChat, c.Server.c_str())) &&
        Checked("nickname", FChat->lpVtbl->put_nickname(FChat, c.Nickname.c_str())) &&
        Checked("port", FChat->lpVtbl->put_port(FChat, c.Port.c_str())) &&
        Checked("defaultchannel", FChat->lpVtbl->put_defaultchannel(FChat, c.Channel.c_str()));
}

void THostWindow::ConnectAgain()
{
    if (Checked("port", FChat->lpVtbl->put_port(FChat, FConnection.Port.c_str())))
        ShowEvent("connecting again");
}

void THostWindow::ShowAbout()
{
    Checked("AboutBox", FChat->lpVtbl->AboutBox(FChat));
}

bool THostWindow::Checked(const char* what, OrvHResult hr)
{
    if (ORV_SUCCEEDED(hr))
        return true;
    // The control allocates the error text and it is released with free; a null text shows as
    // empty.
    char* text = nullptr;
    FControl->lpVtbl->GetErrorInfo(FControl, &text);
    FLastEvent->setText(QStringLiteral("%1 failed (%2): %3")
                            .arg(QString::fromUtf8(what), QString::fromStdString(ResultText(hr)),
                                 QString::fromUtf8(text ? text : "")));
    std::free(text);
    return false;
}

void THostWindow::ShowEvent(const char* name)
{
    // The label reads HH:mm:ss, a space, then the event's name.
    FLastEvent->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + QString::fromUtf8(name));
}

} // namespace orv::host
