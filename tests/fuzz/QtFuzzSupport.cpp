#include "QtFuzzSupport.h"

#include <QApplication>
#include <QLocale>

#include <cstdlib>

namespace orv::fuzz {

void StartOffscreenApplication()
{
    // Set by the target itself, so that it runs the same with or without a
    // display; libFuzzer's own arguments are no business of Qt's.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "orv_fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void DeliverPostedEvents()
{
    QCoreApplication::processEvents();
}

} // namespace orv::fuzz
