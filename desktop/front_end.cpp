/*
 * Chooses the front end from three environment values. A known override wins before the displays
 * are looked at; an unknown one sets the warning and falls through to them.
 */
#include "desktop/front_end.h"

#include <string_view>

#include "launcher/text/text_format.h"

namespace zevo {

FrontEnd chooseFrontEnd(const char* zevoUi, const char* display, const char* waylandDisplay,
                        std::string* warning) {
  if (zevoUi && *zevoUi) {
    std::string_view v(zevoUi);
    if (v == "qt") return FrontEnd::kQt;
    if (v == "headless") return FrontEnd::kHeadless;
    if (warning) *warning = formatText("Ignoring ZEVO_UI=%@: use qt or headless", {zevoUi});
  }
  // An empty variable counts as unset.
  const bool hasDisplay = (display && *display) || (waylandDisplay && *waylandDisplay);
  return hasDisplay ? FrontEnd::kQt : FrontEnd::kHeadless;
}

}  // namespace zevo
