#include "tools/package-signer/signing_key.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "launcher/platform/ed25519_signature.h"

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

  write("ZEVO-1.2.3.zip", std::string(100000, 'z'));
  auto signature = again->signFileBase64(path("ZEVO-1.2.3.zip"), &error);
  ASSERT_TRUE(signature) << error;
  auto publicKey = Ed25519PublicKey::parse(key->publicPem(), &error);
  ASSERT_TRUE(publicKey) << error;
  EXPECT_TRUE(verifyFileSignature(*publicKey, path("ZEVO-1.2.3.zip"), *signature).ok);
  EXPECT_FALSE(SigningKey::fromPrivatePem(key->publicPem(), &error));
  EXPECT_FALSE(again->signFileBase64(path("missing.zip"), &error));
  EXPECT_EQ(error, "cannot read " + path("missing.zip") + ": No such file or directory");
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

  write("package.zip", "the package bytes");
  ASSERT_EQ(run("sign '" + path("private.pem") + "' '" + path("package.zip") + "'", &out), 0) << out;
  EXPECT_TRUE(verifyFileSignature(*fromLine, path("package.zip"), out).ok) << out;
  write("package.zip", "the package bytes, changed");
  EXPECT_FALSE(verifyFileSignature(*fromLine, path("package.zip"), out).ok);

  EXPECT_EQ(run("genkey '" + path("private.pem") + "' '" + path("other.pem") + "'", &out), 1);
  EXPECT_EQ(out, "package-signer: cannot create " + path("private.pem") + ": File exists\n");
  EXPECT_EQ(run("sign '" + path("public.pem") + "' '" + path("package.zip") + "'", &out), 1);
  EXPECT_NE(out.find("package-signer: " + path("public.pem") + ": not a PEM private key"), std::string::npos) << out;
  EXPECT_EQ(run("sign '" + path("private.pem") + "' '" + path("gone.zip") + "'", &out), 1);
  EXPECT_EQ(out, "package-signer: cannot read " + path("gone.zip") + ": No such file or directory\n");
  EXPECT_EQ(run("sign only-one-argument", &out), 2);
  EXPECT_NE(out.find("usage: package-signer genkey"), std::string::npos);
}

}  // namespace
}  // namespace zevo::tools
