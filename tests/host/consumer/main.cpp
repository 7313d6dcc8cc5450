// Places the installed control in a window of its own and checks that it
// is the control: its caption, the connection values reading back empty,
// and its form properties.
#include "control/component/ORVChatControl.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    auto* control = new orv::TORVChatControl(&window);
    control->SetServer("127.0.0.1");
    control->SetCaption("consumer");
    control->SetAxBorderStyle(afbSingle);
    window.show();
    QApplication::processEvents();
    const bool ok = control->Caption() == "consumer" && control->Server().empty() &&
                    control->AxBorderStyle() == afbSingle && control->Color() == 0x8000000Fu;
    std::printf("%s\n", ok ? "consumer: the installed control works" : "consumer: unexpected values");
    return ok ? 0 : 1;
}
