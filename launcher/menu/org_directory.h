#pragma once
// The organisation directory: the maker's XML list of each organisation's members,
// fetched over HTTP and parsed off the main thread.
//
// Document: any root element; its direct children named "org" (attribute "name")
// are organisations, their direct children named "user" (attribute "name") are
// members; anything else is ignored, nameless elements are skipped, and repeated
// organisations add to one member set.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "launcher/platform/http_client.h"

namespace zevo {

class RunLoop;

// Organisation name -> its members' names (byte-wise ascending).
using OrgDirectory = std::map<std::string, std::set<std::string>>;

struct OrgDirectoryResult {
  std::optional<OrgDirectory> directory;  // set on success
  std::string error;                      // a readable description otherwise
};

// Parses a reply body; a body that is not well-formed XML gives an error.
OrgDirectoryResult parseOrgDirectory(std::string_view xml);

// "http://<host>/ext/Hn4KwPz8TqLm2VbRx6Yd.php"
std::string orgDirectoryUrl(std::string_view webHost);

inline constexpr std::chrono::seconds kOrgDirectoryTimeout{30};

// Fetches and parses the directory on the HTTP client's worker thread and runs
// `done` with the result on the loop's thread.
// Requires: `loop` outlives the transfer (destroy the HTTP client first).
void fetchOrgDirectory(HttpClient& http, RunLoop& loop, std::string_view webHost,
                       std::function<void(OrgDirectoryResult)> done);

}  // namespace zevo
