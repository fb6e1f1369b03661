#include "tools/package-signer/signing_key.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "launcher/platform/base64.h"
#include "tools/common/whole_file.h"

namespace zevo::tools {
namespace {

std::shared_ptr<EVP_PKEY> own(EVP_PKEY* key) { return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free); }

std::string openSslReason() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "unknown OpenSSL error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

template <typename Write>
std::string toPem(Write write) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return {};
  std::string pem;
  if (write(bio) == 1) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    pem.assign(data, std::size_t(n));
  }
  BIO_free(bio);
  return pem;
}

}  // namespace

std::optional<SigningKey> SigningKey::generate(std::string* error) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!key) {
    if (error) *error = "cannot make an Ed25519 key: " + openSslReason();
    return std::nullopt;
  }
  return SigningKey(own(key));
}

std::optional<SigningKey> SigningKey::fromPrivatePem(std::string_view pem, std::string* error) {
  BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
  EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  if (!key) {
    if (error) *error = "not a PEM private key (" + openSslReason() + ")";
    return std::nullopt;
  }
  auto owned = own(key);
  if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
    if (error) *error = "the private key is not an Ed25519 key";
    return std::nullopt;
  }
  return SigningKey(owned);
}

std::optional<SigningKey> SigningKey::readPrivatePemFile(const std::string& path, std::string* error) {
  std::optional<std::string> text = readWholeFile(path, error);
  if (!text) return std::nullopt;
  std::string why;
  auto key = fromPrivatePem(*text, &why);
  if (!key && error) *error = path + ": " + why;
  return key;
}

std::string SigningKey::privatePem() const {
  return toPem([&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, key_.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
}

std::string SigningKey::publicPem() const {
  return toPem([&](BIO* bio) { return PEM_write_bio_PUBKEY(bio, key_.get()); });
}

std::string SigningKey::publicRawBase64() const {
  unsigned char raw[32];
  std::size_t n = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key_.get(), raw, &n) != 1) return {};
  return encodeBase64(std::string_view(reinterpret_cast<const char*>(raw), n));
}

std::optional<std::string> SigningKey::signBase64(std::string_view bytes, std::string* error) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char signature[64];
  std::size_t n = sizeof signature;
  bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_.get()) == 1 &&
            EVP_DigestSign(ctx, signature, &n, reinterpret_cast<const unsigned char*>(bytes.data()),
                           bytes.size()) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) {
    if (error) *error = "cannot sign: " + openSslReason();
    return std::nullopt;
  }
  return encodeBase64(std::string_view(reinterpret_cast<const char*>(signature), n));
}

std::optional<std::string> SigningKey::signOfferBase64(const UpdateOffer& offer, std::string* error) const {
  std::optional<std::string> statement = updateStatement(offer, error);
  if (!statement) return std::nullopt;
  return signBase64(*statement, error);
}

bool writeNewFile(const std::string& path, std::string_view text, unsigned mode, std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    if (error) *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += std::size_t(n);
  }
  bool ok = done == text.size() && ::fsync(fd) == 0;
  int e = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    ::unlink(path.c_str());
    if (error) *error = "cannot write " + path + ": " + std::strerror(e);
  }
  return ok;
}

}  // namespace zevo::tools
