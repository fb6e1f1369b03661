// package-signer: makes the Ed25519 key pair of update packages and signs offers.
//
//   package-signer genkey PRIVATE.pem PUBLIC.pem
//       Makes a key pair and writes both halves as PEM (the private one with mode
//       0600; neither file may exist yet). Prints the public key as base64 of its
//       raw 32 bytes: the one-line form of the launcher's ZEVO_UPDATE_PUBLIC_KEY.
//   package-signer sign PRIVATE.pem PRODUCT VERSION PACKAGE
//       Prints the base64 signature of the offer's statement: PRODUCT ("app" or
//       "launcher.OSX"), VERSION (as 1.2.4), the package's file name (the last
//       component of PACKAGE, as the server offers it) and the SHA-256 of its
//       bytes. That is the value of the element's "signature" attribute.
//   package-signer statement PRODUCT VERSION PACKAGE
//       Prints the statement that sign would sign, to see what a signature covers.
//   package-signer public-key PRIVATE.pem
//       Prints the public key of PRIVATE.pem in the one-line base64 form.
//
// Exit status 0 on success, 1 on a failure (reason on standard error), 2 on a
// wrong command line.

#include <cstdio>
#include <optional>
#include <string>

#include "launcher/platform/update_statement.h"
#include "tools/package-signer/signing_key.h"

namespace {

using zevo::tools::SigningKey;

int usage() {
  std::fprintf(stderr,
               "usage: package-signer genkey PRIVATE.pem PUBLIC.pem\n"
               "       package-signer sign PRIVATE.pem PRODUCT VERSION PACKAGE\n"
               "       package-signer statement PRODUCT VERSION PACKAGE\n"
               "       package-signer public-key PRIVATE.pem\n"
               "PRODUCT is app or launcher.OSX; VERSION three numbers (as 1.2.4); PACKAGE the\n"
               "package file, named as the server offers it.\n");
  return 2;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "package-signer: %s\n", why.c_str());
  return 1;
}

// The statement of PRODUCT VERSION PACKAGE (argv[0..2]).
std::optional<std::string> statementOf(char** argv, std::string* error) {
  std::string path = argv[2];
  std::string name = path.substr(path.find_last_of('/') + 1);
  return zevo::updateStatementForFile(argv[0], argv[1], name, path, error);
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
  if (command == "sign" && argc == 6) {
    auto key = SigningKey::readPrivatePemFile(argv[2], &error);
    if (!key) return fail(error);
    auto statement = statementOf(argv + 3, &error);
    if (!statement) return fail(error);
    auto signature = key->signBase64(*statement, &error);
    if (!signature) return fail(error);
    std::printf("%s\n", signature->c_str());
    return 0;
  }
  if (command == "statement" && argc == 5) {
    auto statement = statementOf(argv + 2, &error);
    if (!statement) return fail(error);
    std::fputs(statement->c_str(), stdout);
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
