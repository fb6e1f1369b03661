/*
 * Runs the update server on a free loopback port and checks what a client receives from it. The
 * fixture writes two packages and a manifest into a private directory, starts a server on them and
 * collects its log lines. Tests then rewrite those files or change the server's behaviour while it
 * runs, send requests through a raw socket or the launcher's curl classes, and compare replies,
 * recorded requests and log text. The last test starts the built program as a child process
 * instead, and checks its output, its handling of SIGTERM and its exit statuses.
 */
#include "tools/update-server/update_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <mutex>
#include <pugixml.hpp>
#include <thread>

#include "launcher/platform/curl_file_downloader.h"
#include "launcher/platform/curl_http_client.h"
#include "launcher/platform/ed25519_signature.h"
#include "launcher/platform/file_digest.h"
#include "launcher/platform/update_statement.h"
#include "launcher/platform/file_md5.h"
#include "tools/update-server/update_server_test_support.h"

// Passed to posix_spawn so the child gets this process's environment; POSIX leaves the declaration
// to the program.
extern char** environ;

namespace zevo::tools {
namespace {

using testing::bodyOf;
using testing::downloadNow;
using testing::headerOf;
using testing::rawHttp;

// Members are destroyed in reverse order, so the server goes before the log, the mutex and the
// directory it uses. Keep `server` declared after them.
class UpdateServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs against paths
    // built from an empty directory name.
    ASSERT_FALSE(dir.path().empty());
    ::mkdir(dir.file("packages").c_str(), 0700);
    writePackage("ZEVO-1.2.4.zip", app);
    writePackage("ZEVOLauncher-1.1.0.zip", launcher);
    dir.write("updates.manifest",
              "app          version=1.2.4 package=ZEVO-1.2.4.zip         installIn=600\n"
              "launcher.OSX version=1.1.0 package=ZEVOLauncher-1.1.0.zip installIn=0\n");
    // Port 0 lets parallel test runs coexist; tests ask the server for the port it got.
    server = std::make_unique<UpdateServer>(dir.file("updates.manifest"), dir.file("packages"),
                                            UpdateServerBehaviour{}, 0, [this](const std::string& line) {
                                              // Log lines can come from a server thread while the
                                              // test thread reads them in logged(), so both sides
                                              // take this mutex.
                                              std::lock_guard<std::mutex> lock(logMutex);
                                              log.push_back(line);
                                            });
  }

  void writePackage(const std::string& name, const std::string& bytes) { dir.write("packages/" + name, bytes); }
  // Changes a copy of the current behaviour and sets it back, so settings add up within a test: a
  // later call keeps what earlier ones set unless it overwrites that field.
  void behave(const std::function<void(UpdateServerBehaviour&)>& change) {
    UpdateServerBehaviour b = server->behaviour();
    change(b);
    server->setBehaviour(b);
  }
  // Gives the raw reply, status line and headers included; use bodyOf, headerOf or element to take
  // it apart.
  std::string check() { return rawHttp(server->port(), "GET /ext/updates.php HTTP/1.1\r\nHost: x\r\n\r\n"); }
  std::string logged() {
    std::lock_guard<std::mutex> lock(logMutex);
    std::string all;
    for (const std::string& line : log) all += line + "\n";
    return all;
  }
  // The named child of the reply's root, as attribute name -> value.
  static std::map<std::string, std::string> element(const std::string& reply, const char* name) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(bodyOf(reply).c_str())) << reply;
    std::map<std::string, std::string> attributes;
    // An element that is not there is a null node in pugixml and yields an empty map. Of several
    // children with the same name this reads the first. Indexing the result with a missing
    // attribute gives "", so tests for absence use count().
    for (pugi::xml_attribute a : doc.document_element().child(name).attributes()) attributes[a.name()] = a.value();
    return attributes;
  }

  testing::TempDir dir;
  // Fixed seeds give the same bytes on every run, and different seeds and sizes keep the two
  // packages from being mistaken for each other.
  const std::string app = testing::randomBytes(100000, 1);
  const std::string launcher = testing::randomBytes(50000, 2);
  std::mutex logMutex;
  std::vector<std::string> log;
  std::unique_ptr<UpdateServer> server;
  // Drives the curl downloads on the test thread, and serves elsewhere as a wait with a time
  // limit.
  PosixRunLoop loop;
};

TEST_F(UpdateServerTest, TheCheckOffersEachManifestLineWithItsDigestAndTheBaseUrls) {
  std::string reply = check();
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 200 OK");
  EXPECT_EQ(headerOf(reply, "Content-Type"), "application/xml");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(bodyOf(reply).c_str()));
  pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.name(), "updates");
  // Both base URLs must carry the port actually bound, which is known only once the server runs.
  EXPECT_EQ(root.attribute("URL-trickle").value(), "http://" + server->hostPort() + "/trickle");
  EXPECT_EQ(root.attribute("URL-blast").value(), "http://" + server->hostPort() + "/blast");
  using Attributes = std::map<std::string, std::string>;
  // Comparing the whole map also catches an attribute too many, such as a signature from a server
  // that has no key.
  EXPECT_EQ(element(reply, "app"), (Attributes{{"version", "1.2.4"},
                                               {"package", "ZEVO-1.2.4.zip"},
                                               {"installIn", "600"},
                                               {"md5", md5Hex(app)}}));
  EXPECT_EQ(element(reply, "launcher.OSX"), (Attributes{{"version", "1.1.0"},
                                                        {"package", "ZEVOLauncher-1.1.0.zip"},
                                                        {"installIn", "0"},
                                                        {"md5", md5Hex(launcher)}}));

  // The same check through the launcher's own client must give the same body, which also shows
  // that two checks of unchanged files agree.
  HttpResponse viaCurl = CurlHttpClient::getNow(server->checkURL(), std::chrono::seconds(10));
  EXPECT_TRUE(viaCurl.ok) << viaCurl.error;
  EXPECT_EQ(viaCurl.body, bodyOf(reply));
  // One request from the raw socket and one from curl, recorded in that order.
  ASSERT_EQ(server->requests().size(), 2u);
  EXPECT_EQ(server->requests()[0].target, "/ext/updates.php");
  EXPECT_EQ(server->requests()[0].status, 200);
  EXPECT_NE(logged().find("GET /ext/updates.php -> 200"), std::string::npos) << logged();
}

TEST_F(UpdateServerTest, EveryCheckReadsTheManifestAndThePackagesAgain) {
  ASSERT_EQ(element(check(), "app")["md5"], md5Hex(app));
  // Two lines now share one element name and the launcher line is gone. The quoted value with
  // leading spaces and the negative number must both be passed on as written.
  dir.write("updates.manifest",
            "app version=1.2.5 package=ZEVO-1.2.4.zip installIn=\"  30\"\n"
            "app version=1.2.6 package=ZEVO-1.2.4.zip installIn=-5\n");
  std::string changed = app;
  changed[500] ^= 0x55;  // same size, written at once: the digest must follow
  writePackage("ZEVO-1.2.4.zip", changed);
  std::string reply = check();
  // Searches the text rather than using element(), which would show just the first of the two app
  // lines. It also pins the attribute order.
  EXPECT_NE(bodyOf(reply).find("<app version=\"1.2.5\" package=\"ZEVO-1.2.4.zip\" installIn=\"  30\" md5=\"" +
                               md5Hex(changed) + "\"/>"),
            std::string::npos)
      << reply;
  EXPECT_NE(bodyOf(reply).find("installIn=\"-5\" md5=\"" + md5Hex(changed) + "\"/>"), std::string::npos);
  EXPECT_TRUE(element(reply, "launcher.OSX").empty());
}

TEST_F(UpdateServerTest, TheCheckCanBeMadeToFail) {
  behave([](UpdateServerBehaviour& b) { b.checkFailure = CheckFailure::kStatus500; });
  std::string reply = check();
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 500 Internal Server Error");
  // The launcher's client has to report the error status as a failed check, not as a reply with a
  // body.
  EXPECT_FALSE(CurlHttpClient::getNow(server->checkURL(), std::chrono::seconds(10)).ok);

  behave([](UpdateServerBehaviour& b) { b.checkFailure = CheckFailure::kWrongContentType; });
  reply = check();
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 200 OK");
  EXPECT_EQ(headerOf(reply, "Content-Type"), "text/plain");
  EXPECT_EQ(element(reply, "app")["md5"], md5Hex(app));  // the same reply, under a wrong type

  behave([](UpdateServerBehaviour& b) { b.checkFailure = CheckFailure::kNone; });
  // One malformed line fails the whole check, although the line before it parses; the log must
  // name the file and the line.
  dir.write("updates.manifest", "app version=1.2.4\napp version\n");
  reply = check();
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 500 Internal Server Error");
  EXPECT_NE(logged().find("cannot serve the update check: " + dir.file("updates.manifest") +
                          ", line 2: \"version\" has no \"=value\""),
            std::string::npos)
      << logged();
}

TEST_F(UpdateServerTest, APackageThatIsNotThereOrNotAPlainNameGetsNoDigest) {
  // This file does exist one level above the packages, so a missing digest for "../secret" comes
  // from refusing the name and not from failing to find a file.
  dir.write("secret", "outside the package directory");
  dir.write("updates.manifest",
            "app version=1.2.4 package=missing.zip installIn=0\n"
            "launcher.OSX version=1.1.0 package=../secret installIn=0\n");
  std::string reply = check();
  using Attributes = std::map<std::string, std::string>;
  EXPECT_EQ(element(reply, "app"), (Attributes{{"version", "1.2.4"}, {"package", "missing.zip"}, {"installIn", "0"}}));
  EXPECT_EQ(element(reply, "launcher.OSX")["package"], "../secret");  // as written, for the launcher to refuse
  // Counted rather than read, because an absent attribute and an empty one would both read as "".
  EXPECT_EQ(element(reply, "launcher.OSX").count("md5"), 0u);
  EXPECT_NE(logged().find("manifest line 1: no package file \"missing.zip\" in " + dir.file("packages") +
                          ", so no md5 is sent"),
            std::string::npos);
  EXPECT_NE(logged().find("manifest line 2: \"../secret\" is not a plain file name, so no md5 is sent"),
            std::string::npos);
}

TEST_F(UpdateServerTest, DigestsCanBeWrongOrInUpperCase) {
  const std::string right = md5Hex(app);
  behave([](UpdateServerBehaviour& b) { b.digest = DigestMode::kWrong; });
  std::string wrong = element(check(), "app")["md5"];
  ASSERT_EQ(wrong.size(), 32u);
  // Every digit must differ from the right one yet stay lower-case hexadecimal, so a client has to
  // reject the digest for its value and not for its form.
  for (std::size_t i = 0; i < 32; ++i) {
    EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(wrong[i])) && !std::isupper(static_cast<unsigned char>(wrong[i])));
    EXPECT_NE(wrong[i], right[i]);
  }
  behave([](UpdateServerBehaviour& b) { b.digest = DigestMode::kUpperCase; });
  std::string upper = right;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(element(check(), "app")["md5"], upper);
}

// Each line's offer is signed as it stands: its element as the product, its
// version, its package name and the package's SHA-256.
TEST_F(UpdateServerTest, ASigningServerSignsTheOfferOfEveryLine) {
  std::string error;
  auto key = SigningKey::generate(&error);
  ASSERT_TRUE(key) << error;
  // The public key goes through its base64 text form, so the signatures below are checked with a
  // key that was exported and parsed again.
  auto publicKey = Ed25519PublicKey::parse(key->publicRawBase64(), &error);
  ASSERT_TRUE(publicKey) << error;
  // Taken before a key is set: without one, offers carry no signature attribute.
  EXPECT_EQ(element(check(), "app").count("signature"), 0u);

  behave([&](UpdateServerBehaviour& b) { b.signingKey = std::make_shared<const SigningKey>(*key); });
  std::string reply = check();
  // The signed text is rebuilt here from the known fields and the package bytes, so the server's
  // signature is checked against an independent statement.
  std::string appOffer = *updateStatement({"app", "1.2.4", "ZEVO-1.2.4.zip", sha256Hex(app)}, &error);
  std::string launcherOffer =
      *updateStatement({"launcher.OSX", "1.1.0", "ZEVOLauncher-1.1.0.zip", sha256Hex(launcher)}, &error);
  EXPECT_TRUE(verifySignature(*publicKey, appOffer, element(reply, "app")["signature"]).ok);
  EXPECT_TRUE(verifySignature(*publicKey, launcherOffer, element(reply, "launcher.OSX")["signature"]).ok);
  // A valid signature for one line must not verify for another; otherwise offers could be swapped.
  EXPECT_FALSE(verifySignature(*publicKey, appOffer, element(reply, "launcher.OSX")["signature"]).ok);

  // A signature the line gives is sent as it stands (a replayed one, say); an offer
  // that cannot be signed goes without one, and the log says why.
  dir.write("updates.manifest",
            "app          version=1.2.4 package=ZEVO-1.2.4.zip signature=c2lnbmVk\n"
            "launcher.OSX version=1.1   package=ZEVOLauncher-1.1.0.zip\n"
            "extra        version=1.0.0 package=ZEVO-1.2.4.zip\n");
  reply = check();
  EXPECT_EQ(element(reply, "app")["signature"], "c2lnbmVk");
  EXPECT_EQ(element(reply, "launcher.OSX").count("signature"), 0u);
  EXPECT_EQ(element(reply, "extra").count("signature"), 0u);
  // An offer that cannot be signed still goes out with its digest; it loses only the signature.
  EXPECT_EQ(element(reply, "extra")["md5"], md5Hex(app));
  EXPECT_NE(logged().find("manifest line 2: cannot sign this offer: the version \"1.1\" is not three decimal numbers "
                          "(as 1.2.4), so no signature is sent"),
            std::string::npos)
      << logged();
  EXPECT_NE(logged().find("manifest line 3: cannot sign this offer: the product \"extra\" is neither"),
            std::string::npos);
}

TEST_F(UpdateServerTest, PackagesDownloadUnderBothBaseUrlsWithAndWithoutALength) {
  CurlFileDownloader downloader(loop);
  auto got = downloadNow(loop, downloader, server->trickleURL() + "/ZEVO-1.2.4.zip", dir.file("trickled.zip"));
  ASSERT_TRUE(got.ended && got.result.ok) << got.result.error;
  EXPECT_EQ(dir.read("trickled.zip"), app);
  // With a Content-Length every progress report knows the full size, here 100000.
  for (const DownloadProgress& p : got.pieces) EXPECT_EQ(p.expectedBytes, std::int64_t(app.size()));

  behave([](UpdateServerBehaviour& b) { b.sendLength = false; });
  got = downloadNow(loop, downloader, server->blastURL() + "/ZEVOLauncher-1.1.0.zip", dir.file("blasted.zip"));
  ASSERT_TRUE(got.ended && got.result.ok) << got.result.error;
  EXPECT_EQ(dir.read("blasted.zip"), launcher);
  // Guards back() below and keeps the loop from passing merely because there were no reports.
  ASSERT_FALSE(got.pieces.empty());
  // Without a length the client reports -1 as the expected size, while the running total still
  // ends at the 50000 bytes received.
  for (const DownloadProgress& p : got.pieces) EXPECT_EQ(p.expectedBytes, -1);
  EXPECT_EQ(got.pieces.back().totalBytes, std::int64_t(launcher.size()));
  // Looks at the header itself, since the curl result shows its absence only indirectly.
  EXPECT_EQ(headerOf(rawHttp(server->port(), "GET /blast/ZEVO-1.2.4.zip HTTP/1.1\r\n\r\n"), "Content-Length"), "");

  std::vector<std::string> targets;
  for (const ServedRequest& r : server->requests()) targets.push_back(r.target + " " + std::to_string(r.status));
  EXPECT_EQ(targets, (std::vector<std::string>{"/trickle/ZEVO-1.2.4.zip 200", "/blast/ZEVOLauncher-1.1.0.zip 200",
                                               "/blast/ZEVO-1.2.4.zip 200"}));
}

TEST_F(UpdateServerTest, AStalledPackageHoldsItsConnectionUntilTheServerStops) {
  behave([](UpdateServerBehaviour& b) { b.stallAfterBytes = 10000; });
  std::string reply;
  // rawHttp blocks until the server closes the connection, so it needs its own thread while this
  // one stops the server.
  std::thread client([&] { reply = rawHttp(server->port(), "GET /trickle/ZEVO-1.2.4.zip HTTP/1.1\r\n\r\n"); });
  ASSERT_TRUE(loop.runUntil([&] { return !server->requests().empty(); }, std::chrono::seconds(10)));
  // The condition is false throughout, so this simply runs the loop for 100 ms, giving the first
  // 10000 bytes time to arrive.
  loop.runUntil([] { return false; }, std::chrono::milliseconds(100));
  server.reset();  // must not wait for the client: rawHttp would wait 10 s more
  // The join must come before `reply` is read, because the client thread writes it.
  client.join();
  // The header promises all 100000 bytes although 10000 were sent, which is how a client can tell
  // that the package is incomplete.
  EXPECT_EQ(headerOf(reply, "Content-Length"), std::to_string(app.size()));
  EXPECT_EQ(bodyOf(reply), app.substr(0, 10000));
}

// A paced package takes its time (never less than its size at the pace allows)
// and arrives whole; stopping the server does not wait for it.
TEST_F(UpdateServerTest, APacedPackageArrivesWholeAtItsPace) {
  const std::string big(200000, 'b');
  writePackage("big.zip", big);
  behave([](UpdateServerBehaviour& b) { b.bytesPerSecond = 1000000; });
  auto before = std::chrono::steady_clock::now();
  std::string reply = rawHttp(server->port(), "GET /trickle/big.zip HTTP/1.1\r\n\r\n");
  // 200000 bytes at 1000000 bytes per second take at least 200 ms. There is no upper bound, so a
  // slow machine does not fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
  EXPECT_EQ(bodyOf(reply), big);
  EXPECT_NE(logged().find("at 1000000 bytes/s"), std::string::npos) << logged();

  behave([](UpdateServerBehaviour& b) { b.bytesPerSecond = 1000; });
  std::thread client([&] { reply = rawHttp(server->port(), "GET /trickle/big.zip HTTP/1.1\r\n\r\n"); });
  // The first download is already recorded, so the second request is the one that brings the count
  // to 2.
  ASSERT_TRUE(loop.runUntil([&] { return server->requests().size() == 2; }, std::chrono::seconds(10)));
  server.reset();  // 200 seconds of pace are not waited for
  client.join();
  EXPECT_LT(bodyOf(reply).size(), big.size());
}

TEST_F(UpdateServerTest, RefusesWhatItDoesNotServe) {
  // The file exists, so the 404 for it below comes from its name.
  dir.write("packages/.hidden", "hidden");
  // The cases cover wrong methods, paths that climb out (plain and percent-encoded), hidden and
  // empty names, an unknown path, bad escapes, a line that is not HTTP and an oversized header.
  const std::pair<std::string, std::string> cases[] = {
      {"POST /ext/updates.php HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"HEAD /ext/updates.php HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"GET /trickle/..%2Fupdates.manifest HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET /trickle/../updates.manifest HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET /trickle/.hidden HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET /blast/ HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET /ext/other.php HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET /trickle/%00x HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /trickle/%zz HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"not http at all\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /ext/updates.php HTTP/1.1\r\nX: " + std::string(20000, 'x') + "\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& [request, status] : cases) {
    std::string reply = rawHttp(server->port(), request);
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), status) << request.substr(0, 60);
  }
  // The path is unknown too, yet the reply names the allowed method, so the method is judged
  // before the path.
  EXPECT_EQ(headerOf(rawHttp(server->port(), "PUT /x HTTP/1.1\r\n\r\n"), "Allow"), "GET");
}

// The program, as the demo and the screenshot script run it.
TEST_F(UpdateServerTest, TheProgramPrintsItsAddressServesAndStopsOnSigterm) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output goes into the pipe so the address can be read; standard error goes to a file
  // that is examined after the child has ended.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, dir.file("stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string manifest = dir.file("updates.manifest"), packages = dir.file("packages");
  // Uses "--manifest FILE" and "--packages=DIR" so that both ways of giving a value are exercised.
  std::vector<std::string> args = {ZEVO_UPDATE_SERVER_PATH, "--manifest", manifest, "--packages=" + packages,
                                   "--upper-case-digest", "--no-length"};
  // These pointers refer into the strings of `args`, so `args` must not change before the spawn.
  // The array has to end with a null pointer.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // Reads up to the newline one byte at a time. The parent has closed its write end, so a child
  // that exits without printing gives end of file here instead of a hang.
  std::string address;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') address += c;
  ::close(out[0]);
  ASSERT_EQ(address.rfind("127.0.0.1:", 0), 0u) << address;
  int port = std::stoi(address.substr(10));

  std::string reply = rawHttp(port, "GET /ext/updates.php HTTP/1.1\r\n\r\n");
  std::string upper = md5Hex(app);
  for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(element(reply, "app")["md5"], upper);
  EXPECT_EQ(element(reply, "app").count("signature"), 0u);
  std::string package = rawHttp(port, "GET /trickle/ZEVO-1.2.4.zip HTTP/1.1\r\n\r\n");
  EXPECT_EQ(bodyOf(package), app);
  EXPECT_EQ(headerOf(package, "Content-Length"), "");

  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A normal exit with status 0 shows that the program took SIGTERM itself and was not killed by
  // it.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Read after waitpid, when the child can write no more, so the log is complete.
  std::string err = dir.read("stderr.log");
  EXPECT_NE(err.find("update-server: serving http://" + address + "/ext/updates.php"), std::string::npos) << err;
  EXPECT_NE(err.find("update-server: GET /ext/updates.php -> 200"), std::string::npos) << err;
  EXPECT_NE(err.find("update-server: GET /trickle/ZEVO-1.2.4.zip -> 200 (" + packages + "/ZEVO-1.2.4.zip, no length)"),
            std::string::npos)
      << err;

  // system() returns a wait status whose exit code sits in the second byte, hence the shift. A
  // missing --manifest is found before the directory is looked at, so this gives 2.
  EXPECT_EQ(std::system((std::string(ZEVO_UPDATE_SERVER_PATH) + " --packages /nonexistent >/dev/null 2>&1").c_str()) >> 8, 2);
  // Here the command line is complete but the directory does not exist, which gives 1. The quotes
  // keep a temporary path with spaces in one argument.
  EXPECT_EQ(std::system((std::string(ZEVO_UPDATE_SERVER_PATH) + " --manifest '" + manifest +
                         "' --packages /nonexistent >/dev/null 2>&1").c_str()) >> 8, 1);
}

}  // namespace
}  // namespace zevo::tools
