#include "launcher/client/image_version.h"

#include <climits>

#include "launcher/text/text_format.h"

namespace zevo {
namespace {

// Reads one run of digits from the front of `text`; false when there is none or it
// does not fit an int.
bool takeNumber(std::string_view& text, int* value) {
  size_t n = 0;
  long long v = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
    v = v * 10 + (text[n] - '0');
    if (v > INT_MAX) return false;
    ++n;
  }
  if (n == 0) return false;
  text.remove_prefix(n);
  *value = int(v);
  return true;
}

bool takeLiteral(std::string_view& text, std::string_view literal) {
  if (!text.starts_with(literal)) return false;
  text.remove_prefix(literal.size());
  return true;
}

}  // namespace

std::optional<std::string> versionFromImageName(std::string_view name) {
  int a = 0, b = 0, c = 0;
  if (!takeLiteral(name, "ZEVO-V") || !takeNumber(name, &a) || !takeLiteral(name, ".") ||
      !takeNumber(name, &b) || !takeLiteral(name, ".") || !takeNumber(name, &c) ||
      name != ".image")
    return std::nullopt;
  return formatText("%d.%d.%d", {a, b, c});
}

}  // namespace zevo
