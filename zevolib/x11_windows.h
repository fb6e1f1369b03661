#pragma once
// Window-manager requests for the top-level windows of a process on X11, found
// by their _NET_WM_PID among the window manager's _NET_CLIENT_LIST (or the root
// window's children when there is no such list). Every call opens and closes
// its own display connection ($DISPLAY) and keeps X errors to itself. Without a
// display, or without a window of the process, they return false. Main thread.

#include <sys/types.h>

namespace zevolib {

// Sends the EWMH _NET_ACTIVE_WINDOW request (as a pager, so that it is honoured
// while another application is active) for the process's main window. True when
// the window manager announces _NET_ACTIVE_WINDOW support and the request was
// sent; whether the window manager then obeys is up to it.
bool activateWindowOfProcess(pid_t pid);

// Sets _MOTIF_WM_HINTS on the process's main windows so that the window manager
// offers move, resize and close but neither minimise nor maximise. True when the
// hint was set on at least one window.
bool hideWindowButtonsOfProcess(pid_t pid);

}  // namespace zevolib
