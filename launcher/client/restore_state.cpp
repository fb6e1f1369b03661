/*
 * Writes a restore state as text and takes it apart again. Case is kept when writing and
 * splitting; only the check for a stopped state lowercases first.
 */
#include "launcher/client/restore_state.h"

namespace zevo {

std::string lowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string makeRestoreState(bool running, const sZEVO& zevo, bool autoLaunch) {
  if (!running) return std::string("stopped|") + (autoLaunch ? "auto" : "noauto");
  std::string state = std::string("running|") + (zevo.Hidden ? "hidden" : "visible");
  if (zevo.ActiveOrg && !zevo.ActiveOrg->empty()) {
    state += "|" + *zevo.ActiveOrg;
    // Anything but an unset name or Lobby is added: Acme in Room 7 while visible gives
    // running|visible|Acme|Room 7.
    if (zevo.ActiveZevroom && *zevo.ActiveZevroom != "Lobby") state += "|" + *zevo.ActiveZevroom;
  }
  return state;
}

std::vector<std::string> splitRestoreState(const std::optional<std::string>& state) {
  std::vector<std::string> fields;
  if (!state) return fields;
  std::string_view rest(*state);
  for (;;) {
    size_t bar = rest.find('|');
    // With no bar left, bar is npos and substr takes the whole rest.
    fields.emplace_back(rest.substr(0, bar));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return fields;
}

bool restoreStateIsStopped(const std::optional<std::string>& state) {
  return state && lowercased(*state).starts_with("stopped");
}

}  // namespace zevo
