#include "tools/package-signer/signing_key.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "launcher/platform/ed25519_signature.h"
#include "launcher/platform/file_digest.h"
#include "launcher/platform/update_statement.h"

namespace zevo::tools {
namespace {

class PackageSignerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/zevo-signer-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  // Runs package-signer with `args`; its standard output and error go to `out`.
  int run(const std::string& args, std::string* out) const {
    int status = std::system((std::string(ZEVO_PACKAGE_SIGNER_PATH) + " " + args + " >'" + path("out") +
                              "' 2>'" + path("err") + "'").c_str());
    *out = read("out") + read("err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir;
};

TEST_F(PackageSignerTest, APemRoundTripKeepsTheKeyAndTheLauncherAcceptsItsSignatures) {
  std::string error;
  auto key = SigningKey::generate(&error);
  ASSERT_TRUE(key) << error;
  auto again = SigningKey::fromPrivatePem(key->privatePem(), &error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->publicRawBase64(), key->publicRawBase64());

  UpdateOffer offer{"app", "1.2.4", "ZEVO-1.2.4.zip", sha256Hex("the package")};
  auto signature = again->signOfferBase64(offer, &error);
  ASSERT_TRUE(signature) << error;
  auto publicKey = Ed25519PublicKey::parse(key->publicPem(), &error);
  ASSERT_TRUE(publicKey) << error;
  EXPECT_TRUE(verifySignature(*publicKey, *updateStatement(offer, nullptr), *signature).ok);
  UpdateOffer other = offer;
  other.version = "1.2.5";
  EXPECT_FALSE(verifySignature(*publicKey, *updateStatement(other, nullptr), *signature).ok);
  EXPECT_FALSE(SigningKey::fromPrivatePem(key->publicPem(), &error));
  other.product = "client";
  EXPECT_FALSE(again->signOfferBase64(other, &error));
  EXPECT_EQ(error, "the product \"client\" is neither \"app\" nor \"launcher.OSX\"");
}

TEST_F(PackageSignerTest, TheProgramMakesKeysSignsAndSaysWhatWentWrong) {
  std::string out;
  ASSERT_EQ(run("genkey '" + path("private.pem") + "' '" + path("public.pem") + "'", &out), 0) << out;
  std::string oneLine = out.substr(0, out.find('\n'));
  struct stat st {};
  ASSERT_EQ(::stat(path("private.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read("private.pem").rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);

  std::string error;
  auto fromPem = Ed25519PublicKey::parse(read("public.pem"), &error);
  auto fromLine = Ed25519PublicKey::parse(oneLine, &error);
  ASSERT_TRUE(fromPem && fromLine) << error;
  EXPECT_EQ(fromPem->rawBase64(), oneLine);
  ASSERT_EQ(run("public-key '" + path("private.pem") + "'", &out), 0) << out;
  EXPECT_EQ(out, oneLine + "\n");

  // The signature covers the offer: product, version, the file's name and its
  // SHA-256; the statement command shows that text.
  write("ZEVOLauncher-1.1.0.zip", "the package bytes");
  std::string package = "'" + path("ZEVOLauncher-1.1.0.zip") + "'";
  ASSERT_EQ(run("statement launcher.OSX 1.1.0 " + package, &out), 0) << out;
  std::string statement = "ZEVO-UPDATE-1\nproduct=launcher.OSX\nversion=1.1.0\npackage=ZEVOLauncher-1.1.0.zip\nsha256=" +
                          sha256Hex("the package bytes") + "\n";
  EXPECT_EQ(out, statement);
  ASSERT_EQ(run("sign '" + path("private.pem") + "' launcher.OSX 1.1.0 " + package, &out), 0) << out;
  EXPECT_TRUE(verifySignature(*fromLine, statement, out).ok) << out;
  EXPECT_FALSE(verifySignature(*fromLine, "the package bytes", out).ok) << "not the package's own bytes";
  std::string signature = out;
  ASSERT_EQ(run("sign '" + path("private.pem") + "' app 1.1.0 " + package, &out), 0) << out;
  EXPECT_NE(out, signature) << "another product, another signature";

  EXPECT_EQ(run("sign '" + path("private.pem") + "' launcher.OSX 1.1 " + package, &out), 1);
  EXPECT_EQ(out, "package-signer: the version \"1.1\" is not three decimal numbers (as 1.2.4)\n");
  EXPECT_EQ(run("sign '" + path("private.pem") + "' launcher 1.1.0 " + package, &out), 1);
  EXPECT_EQ(out, "package-signer: the product \"launcher\" is neither \"app\" nor \"launcher.OSX\"\n");
  EXPECT_EQ(run("sign '" + path("private.pem") + "' " + package, &out), 2) << "the old form signs nothing";
  EXPECT_NE(out.find("usage: package-signer genkey"), std::string::npos);
  EXPECT_EQ(run("genkey '" + path("private.pem") + "' '" + path("other.pem") + "'", &out), 1);
  EXPECT_EQ(out, "package-signer: cannot create " + path("private.pem") + ": File exists\n");
  EXPECT_EQ(run("sign '" + path("public.pem") + "' app 1.2.4 " + package, &out), 1);
  EXPECT_NE(out.find("package-signer: " + path("public.pem") + ": not a PEM private key"), std::string::npos) << out;
  EXPECT_EQ(run("sign '" + path("private.pem") + "' app 1.2.4 '" + path("gone.zip") + "'", &out), 1);
  EXPECT_EQ(out, "package-signer: cannot read " + path("gone.zip") + ": No such file or directory\n");
  EXPECT_EQ(run("sign only-one-argument", &out), 2);
  EXPECT_NE(out.find("usage: package-signer genkey"), std::string::npos);
}

}  // namespace
}  // namespace zevo::tools
