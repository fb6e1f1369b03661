/*
 * Turns an update offer into the text its signature covers, or into a reason for refusing it.
 * updateStatement checks product, version, package name and digest in that order and joins the
 * text after all four pass, so a refused offer gives no partial text. The parsed version serves
 * only as a check; the text keeps the offer's own spelling. updateStatementForFile digests the
 * file first, then takes the same path.
 */
#include "launcher/platform/update_statement.h"

#include <cerrno>
#include <cstring>

#include "launcher/platform/file_digest.h"
#include "launcher/platform/package_name.h"
#include "launcher/text/printable_text.h"

namespace zevo {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one number of a three-part version from `text` at `i`.
std::optional<std::uint32_t> number(std::string_view text, std::size_t& i) {
  std::size_t start = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  std::size_t length = i - start;
  // Nine digits reach 999999999, which fits 32 bits; ten could overflow. "0" passes but "02" does
  // not, so a number has one spelling.
  if (length == 0 || length > 9 || (length > 1 && text[start] == '0')) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t k = start; k < i; ++k) value = value * 10 + std::uint32_t(text[k] - '0');
  return value;
}

bool hasControlCharacter(std::string_view s) {
  for (char c : s) {
    // Where char is signed, a byte from 0x80 up would be negative and count as a control
    // character.
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return true;
  }
  return false;
}

bool isLowerHex(std::string_view s, std::size_t length) {
  if (s.size() != length) return false;
  for (char c : s)
    if (!isDigit(c) && !(c >= 'a' && c <= 'f')) return false;
  return true;
}

}  // namespace

bool isUpdateProduct(std::string_view product) { return product == kAppProduct || product == kLauncherProduct; }

std::optional<ThreePartVersion> parseThreePartVersion(std::string_view text) {
  std::size_t i = 0;
  ThreePartVersion v;
  std::uint32_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int p = 0; p < 3; ++p) {
    if (p > 0) {
      if (i == text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
    std::optional<std::uint32_t> n = number(text, i);
    if (!n) return std::nullopt;
    *parts[p] = *n;
  }
  if (i != text.size()) return std::nullopt;
  return v;
}

std::optional<std::string> updateStatement(const UpdateOffer& offer, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<std::string> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (!isUpdateProduct(offer.product))
    return fail("the product \"" + printableName(offer.product) + "\" is neither \"app\" nor \"launcher.OSX\"");
  if (!parseThreePartVersion(offer.version))
    return fail("the version \"" + printableName(offer.version) + "\" is not three decimal numbers (as 1.2.4)");
  // A line feed in the name would start a new line of the statement, such as a second sha256
  // field.
  if (!isPlainFileName(offer.package) || hasControlCharacter(offer.package))
    return fail("the package name \"" + printableName(offer.package) + "\" is not a plain file name");
  if (!isLowerHex(offer.sha256, 64)) return fail("the SHA-256 digest is not 64 lowercase hexadecimal characters");
  std::string text(kUpdateStatementFirstLine);
  text += "\nproduct=" + offer.product + "\nversion=" + offer.version + "\npackage=" + offer.package +
          "\nsha256=" + offer.sha256 + "\n";
  return text;
}

std::optional<std::string> updateStatementForFile(std::string_view product, std::string_view version,
                                                  std::string_view packageName, const std::string& path,
                                                  std::string* error) {
  // Cleared so that a failure that sets no errno is not explained by an older one.
  errno = 0;
  std::optional<std::string> sha256 = fileSha256Hex(path);
  if (!sha256) {
    // Saved before the message is built, as building strings may change errno.
    int e = errno;
    if (error) *error = "cannot read " + path + (e ? std::string(": ") + std::strerror(e) : std::string());
    return std::nullopt;
  }
  return updateStatement({std::string(product), std::string(version), std::string(packageName), *sha256}, error);
}

}  // namespace zevo
