/*
 * Makes sure a widget-capable QApplication exists on the calling thread before a control is made.
 * An existing Qt application is accepted only if it is a QApplication on this thread. Otherwise
 * one is created, on the offscreen platform when nothing names a display.
 */
#include "control/component/QtRuntime.h"

#include "platform/ComBase.h"

#include <QApplication>
#include <QThread>

namespace orv {

namespace {

bool NoDisplay()
{
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

void EnsureQtApplication()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (!qobject_cast<QApplication*>(app))
            throw com::EComError(ORV_E_FAIL, "the host's Qt application object cannot hold widgets (no QApplication)");
        if (app->thread() != QThread::currentThread())
            throw com::EComError(ORV_E_WRONG_THREAD, "controls are created on the Qt application's thread only");
        return;
    }
    if (NoDisplay())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // These are static because QApplication keeps referring to argc and argv for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "orvchat";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

} // namespace orv
