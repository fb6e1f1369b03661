/*
 * The pure rules behind an update decision: which version is newer, how long an install may wait,
 * whether two digests agree and whether a reply is XML. They keep no state and work on ASCII bytes
 * with their own character helpers, so the locale cannot change a result. Absent values have a
 * fixed answer: no offer is not newer, no delay is 0, and a missing digest matches nothing.
 */
#include "launcher/update/update_rules.h"

#include <cstddef>
#include <limits>

namespace zevo {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Compares two runs of digits by value.
int compareDigitRuns(std::string_view a, std::string_view b) {
  // Strips leading zeros but keeps the last digit, so "000" becomes "0" and not an empty run.
  auto significant = [](std::string_view s) {
    std::size_t zeros = 0;
    while (zeros + 1 < s.size() && s[zeros] == '0') ++zeros;
    return s.substr(zeros);
  };
  a = significant(a);
  b = significant(b);
  // Without leading zeros the longer run is the larger number, and runs of equal length sort as
  // text. No conversion to an integer means no length can overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      // Each side has its own index because equal runs can differ in length: "1.02" and "1.2"
      // compare equal, and "1.10" comes after "1.9".
      std::size_t ie = i, je = j;
      while (ie < a.size() && isDigit(a[ie])) ++ie;
      while (je < b.size() && isDigit(b[je])) ++je;
      if (int c = compareDigitRuns(a.substr(i, ie - i), b.substr(j, je - j)); c != 0) return c;
      i = ie;
      j = je;
      continue;
    }
    // Unsigned, so bytes above 0x7F sort after ASCII whether or not char is signed.
    auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  // One side ran out with all before it equal; the one with text left is newer, so "1.2.0" beats
  // "1.2".
  bool aLeft = i < a.size(), bLeft = j < b.size();
  return aLeft == bLeft ? 0 : aLeft ? 1 : -1;
}

bool isNewerVersion(const std::optional<std::string>& offered, std::string_view installed) {
  return offered && compareVersions(*offered, installed) > 0;
}

std::int64_t parseInstallIn(const std::optional<std::string>& text) {
  if (!text) return 0;
  std::string_view s = *text;
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  std::int64_t value = 0;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    value = value * 10 + (s[i] - '0');
    // Clamping at every digit keeps the next multiplication far inside 64 bits, however long the
    // text. The cap is 2147483648, one above kMax, so that kMin can still be reached with a minus
    // sign.
    if (value > -kMin) value = -kMin;  // past either end of the range: stays clamped
  }
  if (negative) return value > -kMin ? kMin : -value;
  return value > kMax ? kMax : value;
}

bool sameDigest(const std::optional<std::string>& remote, const std::optional<std::string>& local) {
  return remote && local && equalsIgnoringCase(*remote, *local);
}

bool isXmlContentType(std::string_view contentType) {
  // Without a semicolon find gives npos and the whole text is kept; "Text/XML; charset=utf-8" is
  // cut to "Text/XML" and accepted.
  std::string_view type = contentType.substr(0, contentType.find(';'));
  while (!type.empty() && isSpace(type.front())) type.remove_prefix(1);
  while (!type.empty() && isSpace(type.back())) type.remove_suffix(1);
  return equalsIgnoringCase(type, "application/xml") || equalsIgnoringCase(type, "text/xml");
}

}  // namespace zevo
