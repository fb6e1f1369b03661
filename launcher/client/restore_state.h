#pragma once
// The restore state: what the client was doing, as a text of fields joined by "|".
//   running: "running", "hidden" or "visible", then optionally the organisation and
//            the zevroom;
//   stopped: "stopped", then "auto" or "noauto".
// Names are written as they are, without escaping (a name holding "|" splits into
// two fields). Pure functions; no state.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/config/zevo_state.h"

namespace zevo {

// The restore state of a client that runs (`running`) with the reported state
// `zevo`, or of a stopped one after a start with or without `autoLaunch`.
// The organisation is written only when not empty, the zevroom only after it and
// only when set and not exactly "Lobby".
std::string makeRestoreState(bool running, const sZEVO& zevo, bool autoLaunch);

// Splits at every "|" (an empty text gives one empty field; none gives no fields).
std::vector<std::string> splitRestoreState(const std::optional<std::string>& state);

// True when the state, lowercased, begins with "stopped".
bool restoreStateIsStopped(const std::optional<std::string>& state);

// ASCII lowercase.
std::string lowercased(std::string_view text);

}  // namespace zevo
