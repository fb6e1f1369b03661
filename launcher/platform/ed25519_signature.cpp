/*
 * Reads an Ed25519 public key from text, as a PEM block or as base64 of the raw 32 bytes, and
 * checks signatures with it through OpenSSL. parse() tells the two forms apart and yields a key
 * object only when every check on it passes. verifySignature() takes such a key, decodes the
 * base64 signature and sets `ok` to true as its last step; its earlier returns carry an error text
 * instead.
 */
#include "launcher/platform/ed25519_signature.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "launcher/platform/base64.h"

namespace zevo {
namespace {

constexpr std::string_view kPemBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kPemEnd = "-----END PUBLIC KEY-----";

std::string_view trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  std::size_t b = s.find_first_not_of(ws);
  // Blank text must stop here, because substr(npos) would throw.
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::shared_ptr<EVP_PKEY> own(EVP_PKEY* key) { return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free); }

struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

std::optional<Ed25519PublicKey> Ed25519PublicKey::parse(std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "the update public key " + why;
    return std::nullopt;
  };
  text = trim(text);
  if (text.empty()) return fail("is empty");

  if (text.substr(0, kPemBegin.size()) == kPemBegin) {
    // Only whitespace may follow the end line, so two PEM blocks in a row are refused.
    std::size_t end = text.find(kPemEnd);
    if (end == std::string_view::npos || !trim(text.substr(end + kPemEnd.size())).empty())
      return fail("is a PEM block without its \"-----END PUBLIC KEY-----\" line");
    std::optional<std::string> der = decodeBase64(text.substr(kPemBegin.size(), end - kPemBegin.size()));
    if (!der) return fail("is a PEM block whose body is not valid base64");
    // d2i_PUBKEY moves `p` past the bytes it used, which lets the check below find leftovers after
    // the key.
    const auto* p = reinterpret_cast<const unsigned char*>(der->data());
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, long(der->size()));
    if (!key) return fail("is a PEM block that holds no public key");
    // Owned before the type check, so a key of another kind is freed when it is refused.
    auto owned = own(key);
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) return fail("is a PEM public key, but not an Ed25519 key");
    if (p != reinterpret_cast<const unsigned char*>(der->data()) + der->size())
      return fail("is a PEM block with bytes after the key");
    return Ed25519PublicKey(owned);
  }

  std::optional<std::string> raw = decodeBase64(text);
  if (!raw) return fail("is neither a PEM public key nor valid base64");
  if (raw->size() != kRawBytes)
    return fail("is " + std::to_string(raw->size()) + " bytes once decoded, not the 32 of an Ed25519 key");
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(raw->data()), raw->size());
  if (!key) return fail("is not an Ed25519 public key");
  return Ed25519PublicKey(own(key));
}

std::string Ed25519PublicKey::rawBase64() const {
  unsigned char raw[kRawBytes];
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  std::size_t length = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key_.get(), raw, &length) != 1) return {};
  return encodeBase64(std::string_view(reinterpret_cast<const char*>(raw), length));
}

SignatureCheck verifySignature(const Ed25519PublicKey& key, std::string_view bytes,
                               std::string_view signatureBase64, std::string_view what) {
  SignatureCheck check;
  std::optional<std::string> signature = decodeBase64(trim(signatureBase64));
  if (!signature || signature->empty()) {
    check.error = "the signature is not valid base64";
    return check;
  }
  if (signature->size() != Ed25519PublicKey::kSignatureBytes) {
    check.error = "the signature is " + std::to_string(signature->size()) +
                  " bytes once decoded, not the 64 of an Ed25519 signature";
    return check;
  }
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  // The digest argument is null because Ed25519 does its own hashing, and OpenSSL accepts no
  // separate digest for it.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.pkey()) != 1) {
    check.error = "the signature could not be checked (OpenSSL refused the key)";
    return check;
  }
  // The one-shot call is needed: OpenSSL has no piecewise updates for Ed25519, so `bytes` must
  // hold the whole message.
  int r = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                           reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // Compared with 1 because a mismatch gives 0 and other failures may give a negative number,
  // which a plain truth test would take for success.
  if (r != 1) {
    check.error = "the signature does not match " + std::string(what);
    return check;
  }
  check.ok = true;
  return check;
}

}  // namespace zevo
