#pragma once
// Which front end the launcher runs with: the Qt desktop when a display is there,
// headless otherwise; ZEVO_UI=qt or ZEVO_UI=headless forces one.

#include <string>

namespace zevo {

enum class FrontEnd { kQt, kHeadless };

// `zevoUi`, `display` and `waylandDisplay` are the values of ZEVO_UI, DISPLAY and
// WAYLAND_DISPLAY (null when unset). An unknown ZEVO_UI is reported in `warning`
// and treated as unset.
FrontEnd chooseFrontEnd(const char* zevoUi, const char* display, const char* waylandDisplay,
                        std::string* warning);

}  // namespace zevo
