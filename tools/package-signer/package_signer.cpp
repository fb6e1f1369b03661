// package-signer: makes the Ed25519 key pair of update packages and signs packages.
//
//   package-signer genkey PRIVATE.pem PUBLIC.pem
//       Makes a key pair and writes both halves as PEM (the private one with mode
//       0600; neither file may exist yet). Prints the public key as base64 of its
//       raw 32 bytes: the one-line form of the launcher's ZEVO_UPDATE_PUBLIC_KEY.
//   package-signer sign PRIVATE.pem FILE
//       Prints the base64 signature of FILE's bytes: the value of the package
//       element's "signature" attribute.
//   package-signer public-key PRIVATE.pem
//       Prints the public key of PRIVATE.pem in the one-line base64 form.
//
// Exit status 0 on success, 1 on a failure (reason on standard error), 2 on a
// wrong command line.

#include <cstdio>
#include <string>

#include "tools/package-signer/signing_key.h"

namespace {

using zevo::tools::SigningKey;

int usage() {
  std::fprintf(stderr,
               "usage: package-signer genkey PRIVATE.pem PUBLIC.pem\n"
               "       package-signer sign PRIVATE.pem FILE\n"
               "       package-signer public-key PRIVATE.pem\n");
  return 2;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "package-signer: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string command = argv[1];
  std::string error;
  if (command == "genkey" && argc == 4) {
    auto key = SigningKey::generate(&error);
    if (!key) return fail(error);
    if (!zevo::tools::writeNewFile(argv[2], key->privatePem(), 0600, &error)) return fail(error);
    if (!zevo::tools::writeNewFile(argv[3], key->publicPem(), 0644, &error)) return fail(error);
    std::printf("%s\n", key->publicRawBase64().c_str());
    return 0;
  }
  if (command == "sign" && argc == 4) {
    auto key = SigningKey::readPrivatePemFile(argv[2], &error);
    if (!key) return fail(error);
    auto signature = key->signFileBase64(argv[3], &error);
    if (!signature) return fail(error);
    std::printf("%s\n", signature->c_str());
    return 0;
  }
  if (command == "public-key" && argc == 3) {
    auto key = SigningKey::readPrivatePemFile(argv[2], &error);
    if (!key) return fail(error);
    std::printf("%s\n", key->publicRawBase64().c_str());
    return 0;
  }
  return usage();
}
