// orvchat_host: a host program for the chat control's component library.
// It loads the library by path, creates the control through the class
// factory, places it in its window and writes the connection values from
// the command line.
//
//   orvchat_host [--library PATH] [--server HOST] [--port PORT]
//                [--nickname NICK] [--channel CHANNEL] [--tour DIR]
//   orvchat_host --register | --unregister [--library PATH]
#include "ComponentLibrary.h"
#include "HostWindow.h"
#include "TourRecorder.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <memory>

namespace {

using namespace orv::host;

std::string LibraryPath(const QCommandLineParser& args)
{
    if (args.isSet("library"))
        return args.value("library").toStdString();
    const std::string registered = TComponentLibrary::RegisteredPath(CLSID_ORVChat);
    return registered.empty() ? TComponentLibrary::DefaultPath() : registered;
}

int Registration(const TComponentLibrary& library, bool add)
{
    const OrvHResult hr = add ? library.Register() : library.Unregister();
    std::printf("%s %s: %s\n", add ? "register" : "unregister", library.Path().c_str(),
                ORV_SUCCEEDED(hr) ? "done" : ResultText(hr).c_str());
    return ORV_SUCCEEDED(hr) ? 0 : 1;
}

void AddOptions(QCommandLineParser& args)
{
    args.setApplicationDescription(QStringLiteral("Hosts the ORVChat control from its component library."));
    args.addHelpOption();
    args.addOptions({
        {"library", "The component library to load.", "path"},
        {"server", "IRC server host.", "host", "127.0.0.1"},
        {"port", "IRC server port.", "port", "6667"},
        {"nickname", "Nickname.", "nick", "visitor"},
        {"channel", "Channel joined once connected.", "channel", "#orvchat"},
        {"tour", "Take screenshots at the steps read from standard input, then quit.", "dir"},
        {"register", "Register the control class for this user."},
        {"unregister", "Remove the control class's registration."},
    });
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ORVChat host"));
    QCommandLineParser args;
    AddOptions(args);
    args.process(app);
    try {
        const TComponentLibrary library(LibraryPath(args));
        if (args.isSet("register") || args.isSet("unregister"))
            return Registration(library, args.isSet("register"));
        TConnection connection{args.value("server").toStdString(), args.value("port").toStdString(),
                               args.value("nickname").toStdString(), args.value("channel").toStdString()};
        THostWindow window(library, connection);
        window.resize(820, 620);
        window.show();
        window.Connect();
        std::unique_ptr<TTourRecorder> tour;
        if (args.isSet("tour"))
            tour = std::make_unique<TTourRecorder>(window, args.value("tour"));
        return QApplication::exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvchat_host: %s\n", e.what());
        return 1;
    }
}
