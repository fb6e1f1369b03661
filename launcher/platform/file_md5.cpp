/*
 * Fixes the algorithm to MD5; the shared digest functions do the work.
 */
#include "launcher/platform/file_md5.h"

namespace zevo {

std::optional<std::string> fileMd5Hex(const std::string& path) { return fileDigestHex(path, DigestAlgorithm::kMd5); }

std::string md5Hex(std::string_view bytes) { return digestHex(bytes, DigestAlgorithm::kMd5); }

}  // namespace zevo
