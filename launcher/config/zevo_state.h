#pragma once
// sZEVO: the client's state as the client last reported it. A plain record; the
// link clears Version, ActiveOrg and ActiveZevroom when the client goes away and
// keeps Hidden.

#include <optional>
#include <string>

namespace zevo {

struct sZEVO {
  bool Hidden = false;
  std::optional<std::string> Version;
  std::optional<std::string> ActiveOrg;
  std::optional<std::string> ActiveZevroom;
};

}  // namespace zevo
