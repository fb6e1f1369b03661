/*
 * Computes MD5 or SHA-256 digests through OpenSSL's EVP interface. Files and memory take the same
 * path: start prepares a context, updates feed it the bytes, and finishHex closes it and writes
 * the digest as text. A failure on that path becomes no value from fileDigestHex and an empty
 * string from digestHex.
 */
#include "launcher/platform/file_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <openssl/evp.h>

namespace zevo {
namespace {

struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

Ctx start(DigestAlgorithm algorithm) {
  Ctx ctx(EVP_MD_CTX_new());
  const EVP_MD* md = algorithm == DigestAlgorithm::kMd5 ? EVP_md5() : EVP_sha256();
  // A failed initialisation drops the context, so callers need one null check for both this and a
  // failed allocation.
  if (ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) ctx.reset();
  return ctx;
}

std::optional<std::string> finishHex(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx, digest, &length) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0x1f becomes "1", then "f".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace

std::optional<std::string> fileDigestHex(const std::string& path, DigestAlgorithm algorithm) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Ctx ctx = start(algorithm);
  std::unique_ptr<unsigned char[]> chunk(new unsigned char[kDigestChunkBytes]);
  bool ok = ctx != nullptr;
  while (ok) {
    ssize_t n = ::read(fd, chunk.get(), kDigestChunkBytes);
    // An interrupted read delivered nothing, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;  // EISDIR for a directory, EIO ...
    // Zero is the end of the file and leaves ok true, so an empty file gets the digest of no
    // bytes.
    if (n <= 0) break;
    ok = EVP_DigestUpdate(ctx.get(), chunk.get(), std::size_t(n)) == 1;
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return finishHex(ctx.get());
}

std::string digestHex(std::string_view bytes, DigestAlgorithm algorithm) {
  Ctx ctx = start(algorithm);
  if (!ctx || EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1) return {};
  return finishHex(ctx.get()).value_or(std::string());
}

}  // namespace zevo
