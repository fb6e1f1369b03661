#pragma once
// Digests of update packages, written as lowercase hexadecimal ("%02x" per byte,
// most significant digit first): MD5 (RFC 1321, 32 characters), which the update
// server announces to recognise a package, and SHA-256 (FIPS 180-4, 64
// characters), which signed offers bind (update_statement.h).
//
// Promises: fileDigestHex reads the file through OpenSSL's EVP digest interface in
// chunks of kDigestChunkBytes into one buffer, so memory use does not grow with
// the file; it gives no value when the file cannot be opened or read to its end (a
// missing file, a directory, a read error). digestHex digests bytes in memory.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zevo {

enum class DigestAlgorithm { kMd5, kSha256 };

inline constexpr std::size_t kDigestChunkBytes = std::size_t(256) << 10;

std::optional<std::string> fileDigestHex(const std::string& path, DigestAlgorithm algorithm);
std::string digestHex(std::string_view bytes, DigestAlgorithm algorithm);

inline std::optional<std::string> fileSha256Hex(const std::string& path) {
  return fileDigestHex(path, DigestAlgorithm::kSha256);
}
inline std::string sha256Hex(std::string_view bytes) { return digestHex(bytes, DigestAlgorithm::kSha256); }

}  // namespace zevo
