/*
 * Fetches the organisation directory and turns its XML into a map of member sets. The HTTP
 * callback parses the body or words the failure, then posts the result to the run loop, where the
 * caller's function receives it. Failures travel in the error text, with the directory left unset.
 */
#include "launcher/menu/org_directory.h"

#include <cstring>
#include <memory>

#include <pugixml.hpp>

#include "launcher/platform/run_loop.h"
#include "launcher/text/text_format.h"

namespace zevo {

OrgDirectoryResult parseOrgDirectory(std::string_view xml) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    return {std::nullopt, formatText("Organisation directory is not well-formed XML: %@ at offset %d",
                                     {parsed.description(), static_cast<long long>(parsed.offset)})};
  }
  pugi::xml_node root = doc.document_element();
  if (!root) return {std::nullopt, "Organisation directory is not well-formed XML: no root element"};
  // The parser accepts several top-level elements, so they are counted here to reject such a
  // document.
  int roots = 0;
  for (pugi::xml_node top : doc.children())
    if (top.type() == pugi::node_element) ++roots;
  if (roots > 1)
    return {std::nullopt, "Organisation directory is not well-formed XML: more than one root element"};

  OrgDirectory directory;
  for (pugi::xml_node org : root.children("org")) {
    pugi::xml_attribute orgName = org.attribute("name");
    if (!orgName) continue;
    // Indexing creates the set at once, so an organisation without users is still listed, and a
    // repeated name adds to the same set.
    std::set<std::string>& members = directory[orgName.value()];
    for (pugi::xml_node user : org.children("user")) {
      pugi::xml_attribute userName = user.attribute("name");
      if (userName) members.insert(userName.value());
    }
  }
  return {std::move(directory), {}};
}

std::string orgDirectoryUrl(std::string_view webHost) {
  return formatText("http://%@/ext/Hn4KwPz8TqLm2VbRx6Yd.php", {webHost});
}

void fetchOrgDirectory(HttpClient& http, RunLoop& loop, std::string_view webHost,
                       std::function<void(OrgDirectoryResult)> done) {
  std::string url = orgDirectoryUrl(webHost);
  // The callback holds its own copy of the URL, since the host view may be gone when the reply
  // comes.
  http.get(url, kOrgDirectoryTimeout, [&loop, url, done = std::move(done)](HttpResponse response) {
    OrgDirectoryResult result;
    if (!response.ok) {
      result.error = formatText("Organisation directory fetch from %@ failed: %@", {url, response.error});
    } else {
      result = parseOrgDirectory(response.body);
    }
    auto shared = std::make_shared<OrgDirectoryResult>(std::move(result));
    // Copies of the task share one result, which is moved out here, so the task must run only
    // once.
    loop.post([done, shared] { done(std::move(*shared)); });
  });
}

}  // namespace zevo
