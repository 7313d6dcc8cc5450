#pragma once
// The Qt application a control needs.  A Qt host brings its own; for any
// other host the library starts one on the first control's thread and
// keeps it for the life of the process (the library is never unloaded).
namespace orv {

// Throws com::EComError when the application is unusable for widgets or
// lives on another thread.  Without a display and without a chosen
// platform, the controls run offscreen rather than end the process.
void EnsureQtApplication();

} // namespace orv
