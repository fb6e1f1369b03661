#pragma once
// The statement an update signature covers: one offer of one product, bound
// together, so that a signature made for one release cannot be taken for another
// version, another product or another package.
//
// The statement is this text, byte for byte (ASCII, each line ended by one "\n",
// nothing before or after):
//
//   ZEVO-UPDATE-1
//   product=app                 "app" or "launcher.OSX" (the reply's element name)
//   version=1.2.4               three decimal numbers, no leading zeros
//   package=ZEVO-1.2.4.zip      the package's plain file name
//   sha256=<64 hex digits>      SHA-256 of the package's bytes, lowercase
//
// Every field has a fixed place and key, and no value may hold a line break, so
// one statement reads only one way. The package is bound by SHA-256 rather than by
// the MD5 the server announces: MD5 collisions can be made at will, so a signature
// over an MD5 would also cover a second package made to share it.
//
// Promises: updateStatement gives the text, or no value and the reason naming the
// field that cannot stand in it. updateStatementForFile digests the file (streamed,
// file_digest.h) and names the package `packageName`.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zevo {

inline constexpr std::string_view kUpdateStatementFirstLine = "ZEVO-UPDATE-1";

// The two products of the update reply.
inline constexpr std::string_view kAppProduct = "app";
inline constexpr std::string_view kLauncherProduct = "launcher.OSX";
bool isUpdateProduct(std::string_view product);

// A version of three decimal numbers ("1.2.4"; each number "0" or without leading
// zeros, at most 9 digits), ordered number by number.
struct ThreePartVersion {
  std::uint32_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const ThreePartVersion&) const = default;
};
std::optional<ThreePartVersion> parseThreePartVersion(std::string_view text);

struct UpdateOffer {
  std::string product;
  std::string version;
  std::string package;
  std::string sha256;
};

std::optional<std::string> updateStatement(const UpdateOffer& offer, std::string* error);
std::optional<std::string> updateStatementForFile(std::string_view product, std::string_view version,
                                                  std::string_view packageName, const std::string& path,
                                                  std::string* error);

}  // namespace zevo
