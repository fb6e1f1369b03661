/*
 * Writes and reads the message by which a second launcher passes its requests to the running one.
 * The encoder puts each request after the header as two NUL-ended fields. The decoder tries the
 * two older forms, then the header, then consumes records from the front until nothing is left.
 * The first bad record discards those already read, so a caller gets either the whole list or an
 * error and no requests.
 */
#include "desktop/hand_over_message.h"

#include "launcher/text/text_format.h"

namespace zevo {
namespace {

constexpr std::string_view kHeader = "zevo-handover 2\n";
constexpr std::string_view kOpenFile = "open-file";
constexpr std::string_view kAction = "action";

DecodedHandOver refused(std::string error) {
  DecodedHandOver d;
  d.error = std::move(error);
  return d;
}

// At most the first 40 bytes of a field, for an error text.
std::string excerpt(std::string_view field) {
  return field.size() <= 40 ? std::string(field) : std::string(field.substr(0, 40)) + "...";
}

DecodedHandOver accepted(std::vector<DesktopRequest> requests) {
  DecodedHandOver d;
  d.ok = true;
  d.requests = std::move(requests);
  return d;
}

}  // namespace

std::string encodeHandOver(const std::vector<DesktopRequest>& requests) {
  std::string out(kHeader);
  for (const DesktopRequest& r : requests) {
    const bool file = r.kind == DesktopRequest::Kind::kOpenFile;
    out += file ? kOpenFile : kAction;
    // Appended as a single char: the literal "\0" would count as an empty string and add nothing.
    out += '\0';
    out += file ? std::string_view(r.path) : desktopActionName(r.action);
    out += '\0';
  }
  return out;
}

DecodedHandOver decodeHandOver(std::string_view bytes) {
  // The whole message must be "S"; "SS" falls through to the header test and is refused.
  if (bytes == "S") return accepted({});
  if (!bytes.empty() && bytes[0] == 'Z') {
    std::string_view path = bytes.substr(1);
    if (path.empty()) return refused("a zbl file without a path");
    if (path.find('\0') != std::string_view::npos) return refused("a zbl path holding a NUL byte");
    return accepted({DesktopRequest::openFile(std::string(path))});
  }
  if (!bytes.starts_with(kHeader)) return refused("it does not begin with a known header");

  std::string_view rest = bytes.substr(kHeader.size());
  std::vector<DesktopRequest> requests;
  while (!rest.empty()) {
    size_t kindEnd = rest.find('\0');
    if (kindEnd == std::string_view::npos) return refused("a record is cut off");
    size_t valueEnd = rest.find('\0', kindEnd + 1);
    if (valueEnd == std::string_view::npos) return refused("a record is cut off");
    std::string_view kind = rest.substr(0, kindEnd);
    // For "action" NUL "exit" NUL, kindEnd is 6 and valueEnd is 11, so the value is the 4 bytes
    // from index 7, and 12 bytes are consumed.
    std::string_view value = rest.substr(kindEnd + 1, valueEnd - kindEnd - 1);
    rest.remove_prefix(valueEnd + 1);
    if (kind == kOpenFile) {
      // The empty test comes first because value[0] may not be read on an empty view.
      if (value.empty() || value[0] != '/') return refused("an opened file whose path is not absolute");
      requests.push_back(DesktopRequest::openFile(std::string(value)));
    } else if (kind == kAction) {
      std::optional<DesktopAction> action = desktopActionNamed(value);
      if (!action) return refused(formatText("the unknown action \"%@\"", {excerpt(value)}));
      requests.push_back(DesktopRequest::run(*action));
    } else {
      return refused(formatText("a record of the unknown kind \"%@\"", {excerpt(kind)}));
    }
  }
  return accepted(std::move(requests));
}

}  // namespace zevo
