/*
 * Exercises key parsing and signature checking with key pairs that TestKey makes and signs with
 * through OpenSSL directly, and with fixed RFC 8032 vectors, so the code under test is not its own
 * reference. The signature tests obtain their keys through parseOk and therefore depend on parsing
 * too. Refusals are matched by their reason text, as a fragment for keys and as the whole string
 * where a signature's error is compared, so rewording a message in the parser or verifier means
 * updating the expectations here.
 */
#include "launcher/platform/ed25519_signature.h"

#include <gtest/gtest.h>

#include <memory>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "launcher/platform/base64.h"

namespace zevo {
namespace {

// Each pair of digits becomes one byte: "72" gives the single byte 0x72. An empty string gives no
// bytes, and a last digit without a partner is dropped because the loop needs i + 1 inside the
// string.
std::string fromHex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// A key pair made for the test, with OpenSSL directly.
struct TestKey {
  std::shared_ptr<EVP_PKEY> key;

  static TestKey make(const char* type = "ED25519") {
    TestKey k;
    // EVP_PKEY_Q_keygen expects a further curve argument for "EC", which this call does not pass,
    // so that type takes EVP_EC_gen with its curve named.
    EVP_PKEY* p = std::string(type) == "EC" ? EVP_EC_gen("P-256") : EVP_PKEY_Q_keygen(nullptr, nullptr, type);
    // The deleter has to be given: EVP_PKEY is an incomplete type here and OpenSSL releases it by
    // reference count.
    k.key.reset(p, EVP_PKEY_free);
    return k;
  }
  std::string publicPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key.get());
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // The data pointer refers to memory the BIO owns, so the text is copied before BIO_free.
    std::string pem(data, std::size_t(n));
    BIO_free(bio);
    return pem;
  }
  std::string rawBase64() const {
    unsigned char raw[32];
    // Goes in as the buffer's capacity and comes back as the number of bytes written, 32 for
    // Ed25519.
    std::size_t n = sizeof raw;
    EVP_PKEY_get_raw_public_key(key.get(), raw, &n);
    return encodeBase64(std::string_view(reinterpret_cast<char*>(raw), n));
  }
  std::string sign(std::string_view bytes) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    std::size_t n = sizeof sig;
    // Ed25519 does its own hashing, so no digest is named, and OpenSSL signs with it only in the
    // one-shot EVP_DigestSign, not through updates.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key.get());
    EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EVP_MD_CTX_free(ctx);
    return encodeBase64(std::string_view(reinterpret_cast<char*>(sig), n));
  }
};

Ed25519PublicKey parseOk(std::string_view text) {
  std::string error;
  auto key = Ed25519PublicKey::parse(text, &error);
  EXPECT_TRUE(key) << error << "\n" << text;
  return *key;
}

TEST(Ed25519PublicKey, ReadsPemAndRawBase64AsTheSameKey) {
  TestKey k = TestKey::make();
  std::string pem = k.publicPem();
  // With its line breaks turned into spaces, the PEM has markers and body on one line, as after a
  // paste into a single-line setting.
  std::string oneLine = pem;
  for (char& c : oneLine)
    if (c == '\n') c = ' ';
  for (const std::string& text : {pem, "\n  " + pem + "\n", oneLine, k.rawBase64(), " " + k.rawBase64() + "\n"})
    EXPECT_EQ(parseOk(text).rawBase64(), k.rawBase64()) << text;
}

TEST(Ed25519PublicKey, RefusesWhatIsNotAnEd25519PublicKeyWithAReason) {
  TestKey k = TestKey::make();
  std::string pem = k.publicPem();
  // Rows are chosen to reach different refusals. The 31 and 64 byte rows are valid base64 and fail
  // on length alone; the raw key between PEM markers decodes but lacks the SubjectPublicKeyInfo
  // structure; the EC key is a well-formed public key of the wrong type; text after the END line
  // counts as a missing END line.
  const std::pair<std::string, std::string> cases[] = {
      {"", "is empty"},
      {"  \n", "is empty"},
      {"no-key!", "neither a PEM public key nor valid base64"},
      {encodeBase64(std::string(31, 'k')), "is 31 bytes once decoded, not the 32 of an Ed25519 key"},
      {encodeBase64(std::string(64, 'k')), "is 64 bytes once decoded"},
      {pem.substr(0, pem.find("-----END")), "without its \"-----END PUBLIC KEY-----\" line"},
      {"-----BEGIN PUBLIC KEY-----\nMCow!!\n-----END PUBLIC KEY-----\n", "body is not valid base64"},
      {"-----BEGIN PUBLIC KEY-----\n" + k.rawBase64() + "\n-----END PUBLIC KEY-----\n", "holds no public key"},
      {TestKey::make("EC").publicPem(), "not an Ed25519 key"},
      {pem + "trailing", "without its"},
  };
  for (const auto& [text, reason] : cases) {
    std::string error;
    EXPECT_FALSE(Ed25519PublicKey::parse(text, &error)) << text;
    EXPECT_NE(error.find("the update public key "), std::string::npos) << error;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
}

// RFC 8032, section 7.1, tests 1 and 2.
TEST(Ed25519Signature, VerifiesTheRfc8032Vectors) {
  struct Vector {
    const char* publicKey;
    const char* message;
    const char* signature;
  };
  // Messages are hexadecimal like the keys: the first is empty, the second is the one byte 0x72.
  const Vector vectors[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
       "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
       "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
  };
  for (const Vector& v : vectors) {
    Ed25519PublicKey key = parseOk(encodeBase64(fromHex(v.publicKey)));
    std::string message = fromHex(v.message);
    std::string signature = encodeBase64(fromHex(v.signature));
    EXPECT_TRUE(verifySignature(key, message, signature).ok) << v.publicKey;
    // An added byte changes the empty message too, so both vectors get a refusal.
    EXPECT_FALSE(verifySignature(key, message + "x", signature).ok);
  }
}

TEST(Ed25519Signature, AcceptsExactlyTheSignedBytesAndSaysWhyNot) {
  TestKey signer = TestKey::make();
  Ed25519PublicKey key = parseOk(signer.publicPem());
  std::string statement = "ZEVO-UPDATE-1\nproduct=app\nversion=1.2.4\n";
  std::string signature = signer.sign(statement);
  EXPECT_TRUE(verifySignature(key, statement, signature).ok);
  EXPECT_TRUE(verifySignature(key, statement, "  " + signature + "\n").ok);
  EXPECT_TRUE(verifySignature(key, "", signer.sign("")).ok);

  std::string tampered = statement;
  // Index 30 is the 'i' of "version"; flipping its lowest bit makes it 'h', a change of one bit
  // with the length kept.
  tampered[30] ^= 1;
  SignatureCheck check = verifySignature(key, tampered, signature, "the offer");
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.error, "the signature does not match the offer");
  EXPECT_EQ(verifySignature(key, statement + "x", signature).error, "the signature does not match the signed bytes");
  // This signature is well formed and covers the same statement, but comes from another key pair.
  EXPECT_FALSE(verifySignature(key, statement, TestKey::make().sign(statement)).ok);

  // A 64-byte signature takes 88 base64 characters, so dropping one leaves 87, which is not a
  // multiple of four. The 63-byte row decodes properly and is refused for its length.
  const std::pair<std::string, std::string> cases[] = {
      {"", "the signature is not valid base64"},
      {"%%%%", "the signature is not valid base64"},
      {signature.substr(1), "the signature is not valid base64"},
      {encodeBase64(std::string(63, 's')), "the signature is 63 bytes once decoded, not the 64 of an Ed25519 signature"},
  };
  for (const auto& [bad, reason] : cases) {
    SignatureCheck refused = verifySignature(key, statement, bad);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, reason) << bad;
  }
}

}  // namespace
}  // namespace zevo
