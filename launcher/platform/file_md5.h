#pragma once
// The MD5 digest (RFC 1321) of an update package, written as 32 lowercase
// hexadecimal characters ("%02x" per byte, most significant digit first): what the
// update server announces for each package, and how a downloaded one is
// recognised.
//
// Promises: as fileDigestHex and digestHex (file_digest.h): fileMd5Hex reads the
// file in chunks of kMd5ChunkBytes into one buffer, so memory use does not grow
// with the file; it gives no value when the file cannot be opened or read to its
// end (a missing file, a directory, a read error). md5Hex digests bytes in memory.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/platform/file_digest.h"

namespace zevo {

inline constexpr std::size_t kMd5ChunkBytes = kDigestChunkBytes;

std::optional<std::string> fileMd5Hex(const std::string& path);
std::string md5Hex(std::string_view bytes);

}  // namespace zevo
