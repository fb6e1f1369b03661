#pragma once
// The update check's small rules, free of any state: the numeric-aware version
// order, the reading of "installIn", the digest comparison and the content types a
// reply may come with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zevo {

// Walks both strings from the left: where both have a run of decimal digits the
// runs compare by numeric value (of any length; leading zeros do not count), other
// characters by their code (bytes, unsigned); when one string is a prefix of the
// other the shorter one is smaller. So 1.10.0 > 1.9.9 and 1.2.0 > 1.2.
// Negative, zero or positive as a < b, a == b, a > b.
int compareVersions(std::string_view a, std::string_view b);

// True exactly when `offered` is given and compares greater than `installed`.
bool isNewerVersion(const std::optional<std::string>& offered, std::string_view installed);

// "installIn" read as a decimal integer: leading white space and one sign are
// allowed, reading stops at the first character that is not a digit, a value
// beyond the signed 32-bit range is clamped to it, and text without a leading
// number (or no attribute at all) gives 0.
std::int64_t parseInstallIn(const std::optional<std::string>& text);

// Both digests present and equal, letter case aside.
bool sameDigest(const std::optional<std::string>& remote, const std::optional<std::string>& local);

// "application/xml" or "text/xml", letter case and parameters aside
// ("text/xml; charset=utf-8").
bool isXmlContentType(std::string_view contentType);

}  // namespace zevo
