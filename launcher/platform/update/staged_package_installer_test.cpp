/*
 * Runs real installs on bundles built in a temporary directory and compares whole trees before and
 * after. makeOldBundle lays down the old version, clientPackage holds the new one, and the
 * fixture's clientRequest ties the two together. The first tests look at finished and refused
 * installs. The later ones stop an install in a forked child, then call recover in the parent,
 * which has only the disk to go by, and expect the old or the new version whole with nothing left
 * beside it.
 */
#include "launcher/platform/update/staged_package_installer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "launcher/platform/update/bundle_prune.h"
#include "launcher/platform/update/install_journal.h"
#include "launcher/platform/update/testing/tree_listing.h"
#include "launcher/platform/update/testing/zip_builder.h"
#include "zevolib/bundle.h"
#include "testing/bundle_writer.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
namespace t = zevo::testing;
using zevo::testing::readFile;
using zevo::testing::writeFile;

// A date well in the past (July 2017), so an entry that kept its date can be told from one written
// while the test runs.
constexpr time_t kOldTime = 1500000000;
// The cut-off tests stop processes, they do not cut the power: no syncfs, which
// on a busy machine waits for everyone's writes.
const StagedPackageInstaller::Options kCrashOnly{.flushBeforeSwap = false};

// Identifier, image and version vary. CFBundleVersion stays "77" and is in no request, so a test
// can show that the install keeps values it was not asked to change.
std::string plist(const std::string& id, const std::string& image, const std::string& version) {
  return t::infoPlist({{"CFBundleIdentifier", id},
                       {"CFBundleExecutable", "ZEVO"},
                       {"CFBundleVersion", "77"},
                       {"CFBundleShortVersionString", version},
                       {"SqueakImageName", image}});
}

// Gives every entry below root (links themselves included) the same old dates.
void ageTree(const std::string& root) {
  // utimensat takes the access time first, then the modification time.
  const timespec old[2] = {{kOldTime, 0}, {kOldTime, 0}};
  // AT_SYMLINK_NOFOLLOW dates the link itself; without it current.link would keep its new date and
  // its target would be dated twice. Setting a child's date does not alter its directory's, so
  // parents may come first.
  for (const auto& e : fs::recursive_directory_iterator(root))
    ::utimensat(AT_FDCWD, e.path().c_str(), old, AT_SYMLINK_NOFOLLOW);
  ::utimensat(AT_FDCWD, root.c_str(), old, 0);
}

// A client bundle of version 1.2.2 with the launcher inside, files of every kind.
void makeOldBundle(const std::string& b, int extraFiles = 0) {
  // The names are chosen against the prune rule of clientRequest (extensions changes and image,
  // kept name ZEVO-V1.2.3), so that the tree holds entries to delete, entries that only look like
  // them, and entries the package replaces.
  writeFile(b + "/Contents/Info.plist", plist("example.test.ZEVO", "ZEVO-V1.2.2.image", "ZEVO 1.2.2"));
  writeFile(b + "/Contents/MacOS/ZEVO", "#!/bin/sh\necho client 1.2.2\n", 0755);
  const std::string r = b + "/Contents/Resources";
  writeFile(r + "/ZEVO.conf", "[Launch]\nserver=example\n");
  writeFile(r + "/ZEVO-V1.2.2.image", std::string(40000, 'i'));
  writeFile(r + "/ZEVO-V1.2.2.changes", "old changes");
  // Must survive the prune: "ZEVO-V1.2.30" begins with the kept name "ZEVO-V1.2.3".
  writeFile(r + "/ZEVO-V1.2.30.image", "a later image of another line");
  writeFile(r + "/cache.image/inside", "a directory the clean-up removes whole");
  // The package brings notes.txt with mode 0644; the old 0600 is what must remain after the
  // install.
  writeFile(r + "/notes.txt", "old notes", 0600);
  writeFile(r + "/sources/a.st", "Object subclass: #A");
  // Its target is pruned by a client install, so afterwards this link dangles and has to be
  // examined without following it.
  fs::create_symlink("ZEVO-V1.2.2.image", r + "/current.link");
  // Sizes and letters differ from the package's files of the same names: 0.bin is 4096 times 'a'
  // here and 8192 times 'A' there, so old and new cannot be confused.
  for (int i = 0; i < extraFiles; ++i)
    writeFile(r + "/many/" + std::to_string(i) + ".bin", std::string(4096 + i, char('a' + i % 26)));
  const std::string l = b + "/Contents/Library/LoginItems/ZEVOLauncher.app/Contents";
  writeFile(l + "/Info.plist", plist("example.test.ZEVO.launcher", "", "1.0"));
  writeFile(l + "/MacOS/ZEVOLauncher", "#!/bin/sh\necho launcher 1.0\n", 0755);
  writeFile(l + "/MacOS/relaunch", "#!/bin/sh\n", 0755);
  // Comes last, because every file created above renews the date of its directory.
  ageTree(b);
}

std::vector<t::ZipItem> clientPackage(int extraFiles = 0) {
  // The directory has a date of its own and comes before Fonts/a.ttf. Creating a file in it renews
  // that date, so the expected 1610000000 holds only if the date is applied after the contents.
  t::ZipItem fonts = t::directory("Fonts/", 0750);
  fonts.mtime = 1610000000;
  std::vector<t::ZipItem> items = {t::file("ZEVO-V1.2.3.image", std::string(50000, 'n')),
                                   t::file("ZEVO-V1.2.3.changes", "new changes"),
                                   fonts,
                                   t::file("Fonts/a.ttf", "font", 0644),
                                   t::file("notes.txt", "new notes", 0644),
                                   t::symlink("latest.link", "ZEVO-V1.2.3.image")};
  for (int i = 0; i < extraFiles; ++i)
    items.push_back(t::file("many/" + std::to_string(i) + ".bin", std::string(8192, char('A' + i % 26))));
  return items;
}

// Holds the paths and the standard request. The bundle and the archive are made by each test
// itself, as their contents and sizes differ.
class StagedInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The archive lies outside Apps, so that besideBundle sees just the bundle and whatever an
    // install leaves there.
    root_ = temp_.str();
    apps_ = root_ + "/Apps";
    bundle_ = apps_ + "/ZEVO.app";
    archive_ = root_ + "/package.zip";
  }

  // Describes the step from 1.2.2 to 1.2.3 that clientPackage delivers. Tests change single fields
  // of the returned copy to provoke a failure or to aim at another bundle.
  PackageInstall clientRequest() const {
    PackageInstall r;
    r.archivePath = archive_;
    r.bundlePath = bundle_;
    r.unpackInto = "Contents/Resources";
    r.prune = PackagePruneRule{{"changes", "image"}, "ZEVO-V1.2.3"};
    r.infoPlistStrings = {{"CFBundleShortVersionString", "ZEVO 1.2.3"},
                          {"CFBundleGetInfoString", "ZEVO 1.2.3"},
                          {"SqueakImageName", "ZEVO-V1.2.3.image"}};
    // Relative to the bundle, not to unpackInto, hence the full path.
    r.requiredFiles = {"Contents/Resources/ZEVO-V1.2.3.image"};
    return r;
  }

  // Dot names are listed too, so a forgotten journal or staged copy shows up. The iteration order
  // is unspecified; sorting makes the result comparable.
  std::vector<std::string> besideBundle() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(apps_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Used where the results of separate installs are compared, so that both sides are listed in the
  // same way.
  std::string listing(const std::string& bundle) const { return t::listTree(bundle, {"/Contents/Info.plist"}); }

  zevo::testing::TempDir temp_{"zevo-install-test"};
  std::string root_, apps_, bundle_, archive_;
};

TEST_F(StagedInstallTest, AClientPackageIsUnpackedIntoResourcesCleanedUpAndNamedInInfoPlist) {
  makeOldBundle(bundle_);
  t::writeZip(archive_, clientPackage());
  // A second name for every old file: what the install must never write through.
  std::map<std::string, std::string> old;
  for (const auto& e : fs::recursive_directory_iterator(bundle_)) {
    // symlink_status does not follow links, so current.link is skipped instead of being taken for
    // the image it points to.
    if (!fs::is_regular_file(fs::symlink_status(e.path()))) continue;
    const std::string keep = root_ + "/keep/" + std::to_string(old.size());
    fs::create_directories(root_ + "/keep");
    // Both names share one inode. A write in place would show under the kept name, while a rename
    // over the bundle's name leaves the kept name with the old content.
    fs::create_hard_link(e.path(), keep);
    old[keep] = readFile(e.path());
  }
  const std::string launcherBefore = t::listTree(bundle_ + "/Contents/Library");

  // Default options, so the flush before the swap runs here, unlike in the cut-off tests.
  StagedPackageInstaller installer;
  InstallResult result = installer.install(clientRequest());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.recovery.action, InstallRecovery::Action::Nothing);

  const std::string r = bundle_ + "/Contents/Resources/";
  EXPECT_EQ(readFile(r + "ZEVO-V1.2.3.image"), std::string(50000, 'n'));
  EXPECT_EQ(readFile(r + "ZEVO-V1.2.3.changes"), "new changes");
  EXPECT_FALSE(fs::exists(r + "ZEVO-V1.2.2.image"));
  EXPECT_FALSE(fs::exists(r + "ZEVO-V1.2.2.changes"));
  EXPECT_FALSE(fs::exists(r + "cache.image"));
  EXPECT_EQ(readFile(r + "ZEVO-V1.2.30.image"), "a later image of another line");
  EXPECT_EQ(readFile(r + "ZEVO.conf"), "[Launch]\nserver=example\n");
  EXPECT_EQ(readFile(r + "notes.txt"), "new notes");
  EXPECT_EQ(fs::status(r + "notes.txt").permissions(), fs::perms(0600));  // kept from the old file
  EXPECT_EQ(fs::status(r + "Fonts").permissions(), fs::perms(0750));
  EXPECT_EQ(fs::read_symlink(r + "latest.link"), "ZEVO-V1.2.3.image");
  // is_symlink looks at the link itself; exists would follow it to the pruned image and say false.
  EXPECT_TRUE(fs::is_symlink(r + "current.link"));  // the bundle's own link, recreated
  struct stat st;
  ASSERT_EQ(::stat((r + "Fonts").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1610000000);
  // A file the package does not mention keeps its old date.
  ASSERT_EQ(::stat((r + "sources/a.st").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, kOldTime);

  EXPECT_EQ(zevolib::bundleInfoString(bundle_, "SqueakImageName"), "ZEVO-V1.2.3.image");
  EXPECT_EQ(zevolib::bundleInfoString(bundle_, "CFBundleShortVersionString"), "ZEVO 1.2.3");
  EXPECT_EQ(zevolib::bundleInfoString(bundle_, "CFBundleGetInfoString"), "ZEVO 1.2.3");
  EXPECT_EQ(zevolib::bundleInfoString(bundle_, "CFBundleVersion"), "77");
  EXPECT_EQ(zevolib::bundleInfoString(bundle_, "CFBundleIdentifier"), "example.test.ZEVO");
  EXPECT_EQ(t::listTree(bundle_ + "/Contents/Library"), launcherBefore);

  // Had the install written into the old notes.txt, for example, its kept name would now read "new
  // notes".
  for (const auto& [keep, content] : old) EXPECT_EQ(readFile(keep), content) << keep;
  EXPECT_EQ(besideBundle(), std::vector<std::string>{"ZEVO.app"});
}

// unpackInto, prune and infoPlistStrings stay at their defaults: paths in this archive count from
// the bundle root, nothing is pruned and the client's own Info.plist is not edited.
TEST_F(StagedInstallTest, ALauncherPackageIsUnpackedAtTheBundleRoot) {
  makeOldBundle(bundle_);
  const std::string l = "Contents/Library/LoginItems/ZEVOLauncher.app/Contents/";
  t::writeZip(archive_, {t::file(l + "MacOS/ZEVOLauncher", "#!/bin/sh\necho launcher 2.0\n", 0755),
                         t::file(l + "Info.plist", plist("example.test.ZEVO.launcher", "", "2.0")),
                         t::file(l + "Resources/new.png", "png")});
  const std::string resourcesBefore = t::listTree(bundle_ + "/Contents/Resources");
  const std::string clientPlistBefore = readFile(bundle_ + "/Contents/Info.plist");
  PackageInstall request;
  request.archivePath = archive_;
  request.bundlePath = bundle_;
  request.requiredFiles = {l + "MacOS/ZEVOLauncher"};
  StagedPackageInstaller installer;
  InstallResult result = installer.install(request);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(readFile(bundle_ + "/" + l + "MacOS/ZEVOLauncher"), "#!/bin/sh\necho launcher 2.0\n");
  EXPECT_EQ(fs::status(bundle_ + "/" + l + "MacOS/ZEVOLauncher").permissions(), fs::perms(0755));
  // Not in the package, so it must come through from the old version: unpacking adds and replaces,
  // but does not empty a directory first.
  EXPECT_EQ(readFile(bundle_ + "/" + l + "MacOS/relaunch"), "#!/bin/sh\n");
  EXPECT_EQ(zevolib::bundleInfoString(bundle_ + "/Contents/Library/LoginItems/ZEVOLauncher.app",
                                      "CFBundleShortVersionString"),
            "2.0");
  EXPECT_EQ(t::listTree(bundle_ + "/Contents/Resources"), resourcesBefore);
  EXPECT_EQ(readFile(bundle_ + "/Contents/Info.plist"), clientPlistBefore);
  EXPECT_EQ(besideBundle(), std::vector<std::string>{"ZEVO.app"});
}

TEST(PackagePruneRule, DeletesOnlyExactExtensionsWithoutTheKeptName) {
  const PackagePruneRule rule{{"changes", "image"}, "ZEVO-V1.2.3"};
  // A name goes when its extension matches exactly, case included, and it lacks the kept name. So
  // "zevo-v1.2.3.image" goes, since its lower case does not match the kept name, while
  // "ZEVO-V1.2.2.IMAGE" stays. "image" and ".image" stay too, having no name before an extension.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"ZEVO-V1.2.2.image", true},        {"ZEVO-V1.2.2.changes", true},
      {"ZEVO-V1.2.3.image", false},       {"ZEVO-V1.2.3.changes", false},
      {"ZEVO-V1.2.30.image", false},      {"ZEVO-V1.2.3-beta.changes", false},
      {"zevo-v1.2.3.image", true},        {"ZEVO-V1.2.2.IMAGE", false},
      {"ZEVO-V1.2.2.image.bak", false},   {"image", false},
      {".image", false},                  {"ZEVO-V1.2.2.images", false},
      {"ZEVO.conf", false},
  };
  for (const auto& [name, deleted] : cases) EXPECT_EQ(prunes(rule, name), deleted) << name;
}

TEST_F(StagedInstallTest, AFailedInstallLeavesTheBundleAsItWasAndSaysWhy) {
  // An empty change leaves clientRequest as it is; error is a part of the expected message, not
  // the whole.
  struct Case {
    const char* label;
    std::vector<t::ZipItem> items;
    std::function<void(PackageInstall&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"refused entry", {t::file("ok.txt", "ok"), t::file("../../escape", "x")}, nullptr,
       "Refusing the archive entry \"../../escape\""},
      {"required file missing", {t::file("ZEVO-V1.2.4.image", "wrong version")}, nullptr,
       "The new version lacks the file Contents/Resources/ZEVO-V1.2.3.image"},
      {"bundle identifier changed",
       {t::file("Contents/Info.plist", plist("example.other", "x", "y"))},
       [](PackageInstall& r) {
         // Clears the other conditions, so that the changed identifier is the reason for the
         // refusal and not the required image, which this archive lacks.
         r.unpackInto = "";
         r.requiredFiles.clear();
         r.infoPlistStrings.clear();
       },
       "names the bundle example.other instead of example.test.ZEVO"},
      {"unpack directory outside", {t::file("a", "a")}, [](PackageInstall& r) { r.unpackInto = "../Other"; },
       "The unpack directory \"../Other\" is not inside the bundle"},
      {"archive missing", {}, [](PackageInstall& r) { r.archivePath += ".missing"; },
       "Could not open the archive"},
      {"not a bundle", {t::file("a", "a")}, [](PackageInstall& r) { r.bundlePath += ".missing"; },
       "is not a directory"},
  };
  // Built once for all cases: each must leave the bundle untouched, so the next can start from the
  // same tree and the same listing.
  makeOldBundle(bundle_);
  const std::string before = t::listTree(bundle_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Written even for the "archive missing" case, whose request points to another name that does
    // not exist.
    t::writeZip(archive_, c.items);
    PackageInstall request = clientRequest();
    if (c.change) c.change(request);
    StagedPackageInstaller installer;
    InstallResult result = installer.install(request);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    EXPECT_EQ(t::listTree(bundle_), before);
    EXPECT_EQ(besideBundle(), std::vector<std::string>{"ZEVO.app"});
  }
}

// Runs the install in a child process that stops dead (_exit, nothing cleaned up)
// at its n-th checkpoint. The checkpoint's name, or "" when the install ran to
// its end first.
std::string installCutOffAt(const PackageInstall& request, int n) {
  // Carries the checkpoint's name from the child to the parent, since the child's memory is lost
  // when it exits.
  int pipefd[2];
  if (::pipe(pipefd) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    int count = 0;
    StagedPackageInstaller installer(kCrashOnly);
    // Counts calls from 1. _exit skips destructors and exit handlers, so whatever the installer
    // would tidy up on its way out stays on disk.
    installer.setCheckpointForTesting([&](const char* where) {
      if (++count == n) {
        (void)!::write(pipefd[1], where, strlen(where));
        ::_exit(0);
      }
    });
    ::_exit(installer.install(request).ok ? 3 : 4);
  }
  ::close(pipefd[1]);
  std::string where;
  char buf[256];
  // Ends when read returns 0, which needs every write end closed: the parent closed its own above,
  // and the child's goes when it exits.
  for (ssize_t got; (got = ::read(pipefd[0], buf, sizeof buf)) > 0;) where.append(buf, std::size_t(got));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The child exits with 0 at the checkpoint, 3 after a complete install and 4 after a failed one.
  // Only 3 gives "", which ends the caller's loop; 4 or a signal fails the test.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return "";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return where;
}

TEST_F(StagedInstallTest, AnInstallCutOffAtAnyStepIsRolledBackOrFinishedWholeAtTheNextStart) {
  // The new version, for comparison: the same install, run to its end elsewhere.
  const std::string reference = root_ + "/Reference/ZEVO.app";
  makeOldBundle(reference);
  t::writeZip(archive_, clientPackage());
  PackageInstall referenceRequest = clientRequest();
  referenceRequest.bundlePath = reference;
  ASSERT_TRUE(StagedPackageInstaller(kCrashOnly).install(referenceRequest).ok);
  const std::string newVersion = listing(reference);

  makeOldBundle(bundle_);
  // One listing serves all rounds, because ageTree gives each rebuilt bundle the same dates.
  const std::string oldVersion = listing(bundle_);
  // If the two were equal, the comparisons in the loop would prove nothing.
  ASSERT_NE(oldVersion, newVersion);
  std::set<std::string> seen;
  // Stays true once set: checkpoints come in the same order in each round, so a later n stops
  // after the swap as well. Were "swapped" the 40th, n = 39 would expect RolledBack and n = 40
  // onwards Finished.
  bool swapped = false;
  // Has no upper bound; it ends when the install finishes before reaching its n-th checkpoint.
  for (int n = 1;; ++n) {
    // Starts each round afresh, since the round before may have left the new version in place.
    fs::remove_all(apps_);
    makeOldBundle(bundle_);
    const std::string where = installCutOffAt(clientRequest(), n);
    if (where.empty()) break;
    SCOPED_TRACE("cut off at checkpoint " + std::to_string(n) + ": " + where);
    seen.insert(where);
    swapped = swapped || where == std::string("swapped");
    // A new installer in the parent process knows nothing of the child's run, just as at the next
    // start of the program.
    InstallRecovery recovery = StagedPackageInstaller().recover(bundle_);
    EXPECT_EQ(recovery.action, swapped ? InstallRecovery::Action::Finished : InstallRecovery::Action::RolledBack)
        << recovery.description;
    EXPECT_NE(recovery.description.find("was cut off"), std::string::npos) << recovery.description;
    EXPECT_EQ(listing(bundle_), swapped ? newVersion : oldVersion);
    EXPECT_EQ(besideBundle(), std::vector<std::string>{"ZEVO.app"});
    // A second recovery finds nothing, so the first one also removed the journal.
    EXPECT_EQ(StagedPackageInstaller().recover(bundle_).action, InstallRecovery::Action::Nothing);
  }
  // Guards the loop itself: if a step no longer reported its checkpoint, the rounds above would
  // pass without ever stopping there.
  for (const char* step : {"journal written: staging", "copying", "staged copy made", "unpacking", "unpacked",
                           "pruned", "Info.plist updated", "checked", "journal written: exchanging", "swapped",
                           "removing the old version"})
    EXPECT_TRUE(seen.count(step)) << step;
}

TEST_F(StagedInstallTest, AnInstallKilledAtRandomMomentsLeavesOneWholeVersion) {
  const std::string reference = root_ + "/Reference/ZEVO.app";
  // The extra files lengthen the install, which gives the random kills more moments to hit.
  makeOldBundle(reference, 150);
  t::writeZip(archive_, clientPackage(150));
  PackageInstall referenceRequest = clientRequest();
  referenceRequest.bundlePath = reference;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(StagedPackageInstaller(kCrashOnly).install(referenceRequest).ok);
  const auto duration = std::chrono::steady_clock::now() - start;
  const std::string newVersion = listing(reference);

  // The fixed seed repeats the same delays for the same measured duration; where a kill lands
  // still depends on scheduling.
  std::mt19937 random(12345);
  // From 0 to the time one complete install took, both included: an install of 20 ms gives delays
  // of 0 to 20000 microseconds.
  std::uniform_int_distribution<long> delay(0, std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
  int sawOld = 0, sawNew = 0;
  for (int i = 0; i < 16; ++i) {
    fs::remove_all(apps_);
    makeOldBundle(bundle_, 150);
    const std::string oldVersion = listing(bundle_);
    const PackageInstall request = clientRequest();
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(StagedPackageInstaller(kCrashOnly).install(request).ok ? 0 : 1);
    // The child may be done before the kill. It then remains a zombie until waitpid, so its pid
    // cannot have passed to another process.
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    InstallRecovery recovery = StagedPackageInstaller().recover(bundle_);
    // The action itself is left open: a kill before the first write or after the last leaves
    // nothing to recover.
    EXPECT_NE(recovery.action, InstallRecovery::Action::Failed) << recovery.description;
    const std::string now = listing(bundle_);
    EXPECT_TRUE(now == oldVersion || now == newVersion) << "after recovery: " << recovery.description;
    (now == newVersion ? sawNew : sawOld)++;
    EXPECT_EQ(besideBundle(), std::vector<std::string>{"ZEVO.app"});
  }
  // Printed and not checked, as timing decides how the kills are divided.
  std::cout << "killed 16 installs: " << sawOld << " rolled back or not begun, " << sawNew << " finished\n";
}

TEST_F(StagedInstallTest, RecoveryCopesWithWhatItDidNotWrite) {
  makeOldBundle(bundle_);
  const std::string before = t::listTree(bundle_);
  StagedPackageInstaller installer;
  EXPECT_EQ(installer.recover(bundle_).action, InstallRecovery::Action::Nothing);
  // The parent directory does not exist either; that counts as nothing to do, not as a failure.
  EXPECT_EQ(installer.recover(root_ + "/Nowhere/ZEVO.app").action, InstallRecovery::Action::Nothing);

  // A damaged journal with a staged copy beside it.
  writeFile(apps_ + "/" + journalFileName("ZEVO.app"), "ZEVO install journal 1\nstate half\n");
  writeFile(apps_ + "/" + stagedCopyName("ZEVO.app") + "/Contents/partial", "x");
  // The journal cannot tell how far the install came, but the bundle is whole either way, so
  // removing the staged copy and the journal is enough.
  InstallRecovery r = installer.recover(bundle_);
  EXPECT_EQ(r.action, InstallRecovery::Action::RolledBack);
  EXPECT_NE(r.description.find("is damaged"), std::string::npos) << r.description;
  EXPECT_EQ(besideBundle(), std::vector<std::string>{"ZEVO.app"});

  // A staged copy that no journal describes.
  writeFile(apps_ + "/" + stagedCopyName("ZEVO.app") + "/x", "x");
  EXPECT_EQ(installer.recover(bundle_).action, InstallRecovery::Action::RolledBack);

  // An exchanging journal, but the bundle was replaced by someone meanwhile.
  InstallJournal j;
  j.state = InstallJournal::State::Exchanging;
  j.bundleName = "ZEVO.app";
  j.stagedName = stagedCopyName("ZEVO.app");
  j.archivePath = archive_;
  // Made-up numbers, meant to match neither the old nor the staged inode at the bundle's path. No
  // staged copy exists here either, and recovery must cope with that too.
  j.device = 1;
  j.bundleInode = 2;
  j.stagedInode = 3;
  std::string error;
  ASSERT_TRUE(writeInstallJournal(apps_, j, &error)) << error;
  r = installer.recover(bundle_);
  EXPECT_EQ(r.action, InstallRecovery::Action::RolledBack);
  EXPECT_NE(r.description.find("no longer the one it began with"), std::string::npos) << r.description;
  EXPECT_EQ(t::listTree(bundle_), before);
  EXPECT_EQ(besideBundle(), std::vector<std::string>{"ZEVO.app"});

  // A symbolic link planted at the journal's name is not followed.
  fs::create_symlink(root_ + "/elsewhere", apps_ + "/" + journalFileName("ZEVO.app"));
  r = installer.recover(bundle_);
  EXPECT_EQ(r.action, InstallRecovery::Action::RolledBack);
  // The link's target was never created, so a plain exists would say false even with the link
  // still there; symlink_status asks about the link itself.
  EXPECT_FALSE(fs::exists(fs::symlink_status(apps_ + "/" + journalFileName("ZEVO.app"))));
}

}  // namespace
}  // namespace zevo
