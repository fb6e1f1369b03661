#pragma once
// Quitting the client (ZEVOLauncher::ZEVOAppExit): ask over the link, wait up to
// ten one-second polls on the run loop's clock, then force it.
//
// The forced quit is zevolib_quit_zevo_app. Tests that need a refused forced
// quit, which no real process of the test's own user gives, replace it here.

namespace zevo {

using ForcedQuit = int (*)();
// Installs `quit` (null: back to zevolib_quit_zevo_app); returns the one before.
ForcedQuit setForcedQuitForTesting(ForcedQuit quit);

}  // namespace zevo
