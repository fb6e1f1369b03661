/*
 * Keeps the state of a bundle install in a small text file in the bundle's parent directory.
 * format() and parse() convert between the struct and lines of "key value"; writing replaces the
 * file atomically, reading tells an absent journal from an unusable one, and removal also clears
 * temporary files of interrupted writes. The file name is derived from the bundle name, and a
 * journal is accepted only if the name inside it agrees.
 */
#include "launcher/platform/update/install_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <map>
#include <vector>

#include "launcher/platform/update/posix_io.h"
#include "launcher/platform/update/unique_fd.h"
#include "zevolib/atomic_file.h"

namespace zevo {

namespace {

constexpr std::string_view kHeader = "ZEVO install journal 1";
constexpr std::size_t kMaxJournal = 64 * 1024;

// The whole text must be decimal digits that fit 64 bits: "12" gives 12, while "", "12x", "-1" and
// "18446744073709551616" give nullopt.
std::optional<std::uint64_t> number(const std::string& text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

// "App.app" gives ".App.app.install-journal"; the leading dot keeps it out of ordinary listings.
std::string journalFileName(const std::string& bundleName) { return "." + bundleName + ".install-journal"; }
std::string stagedCopyName(const std::string& bundleName) { return "." + bundleName + ".staged"; }

std::optional<std::string> InstallJournal::format() const {
  // A line break inside a value would start a line of its own, which parse() would take for
  // another key, so such a journal is not written at all.
  for (const std::string* v : {&bundleName, &stagedName, &archivePath})
    if (v->find_first_of("\r\n") != std::string::npos) return std::nullopt;
  std::string text(kHeader);
  text += "\nstate ";
  text += state == State::Staging ? "staging" : "exchanging";
  text += "\nbundle " + bundleName;
  text += "\nstaged " + stagedName;
  text += "\narchive " + archivePath;
  text += "\ndevice " + std::to_string(device);
  text += "\nbundle-inode " + std::to_string(bundleInode);
  text += "\nstaged-inode " + std::to_string(stagedInode);
  text += "\n";
  return text;
}

std::optional<InstallJournal> InstallJournal::parse(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return std::nullopt;  // always ends in a line break
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.empty() || lines[0] != kHeader) return std::nullopt;
  std::map<std::string, std::string> values;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Only the first space separates, so values may contain spaces: "archive /tmp/My App.zip"
    // gives "/tmp/My App.zip".
    const auto space = lines[i].find(' ');
    if (space == std::string::npos) return std::nullopt;
    // emplace does not overwrite, so a repeated key is noticed here and refuses the whole journal.
    if (!values.emplace(lines[i].substr(0, space), lines[i].substr(space + 1)).second) return std::nullopt;
  }
  // A new field in format() has to raise this number too. For a key that is not there, operator[]
  // below yields an empty string, which the checks on the state, the two names and the three
  // numbers refuse.
  if (values.size() != 7) return std::nullopt;
  InstallJournal j;
  // The reference stays valid through the lookups below, because inserting into a std::map does
  // not move its elements.
  const std::string& state = values["state"];
  if (state == "staging") j.state = State::Staging;
  else if (state == "exchanging") j.state = State::Exchanging;
  else return std::nullopt;
  j.bundleName = values["bundle"];
  j.stagedName = values["staged"];
  j.archivePath = values["archive"];
  auto device = number(values["device"]), bundleInode = number(values["bundle-inode"]),
       stagedInode = number(values["staged-inode"]);
  if (!device || !bundleInode || !stagedInode || j.bundleName.empty() || j.stagedName.empty()) return std::nullopt;
  j.device = *device;
  j.bundleInode = *bundleInode;
  j.stagedInode = *stagedInode;
  return j;
}

bool writeInstallJournal(const std::string& parentDir, const InstallJournal& journal, std::string* error) {
  std::optional<std::string> text = journal.format();
  if (!text) {
    *error = "Could not write the install journal: a name holds a line break";
    return false;
  }
  std::string why;
  if (!zevolib::writeFileAtomically(parentDir + "/" + journalFileName(journal.bundleName), *text, 0600, &why)) {
    *error = "Could not write the install journal: " + why;
    return false;
  }
  return true;
}

// *journal is filled only for Read and *error only for Unreadable; Absent touches neither.
JournalRead readInstallJournal(int parentfd, const std::string& bundleName, InstallJournal* journal,
                               std::string* error) {
  const std::string name = journalFileName(bundleName);
  // Without O_NONBLOCK, opening a FIFO of this name would wait for a writer; this way the open
  // returns and the S_ISREG check refuses it.
  UniqueFd fd(::openat(parentfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd && errno == ENOENT) return JournalRead::Absent;
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "the install journal " + name + " is not a regular file we can read";
    return JournalRead::Unreadable;
  }
  std::optional<std::string> text = readUpTo(fd.get(), kMaxJournal);
  std::optional<InstallJournal> parsed;
  if (text && text->size() <= kMaxJournal) parsed = InstallJournal::parse(*text);
  // A journal that parses but names another bundle counts as damaged, so its inodes and paths are
  // not applied to this one.
  if (!parsed || parsed->bundleName != bundleName) {
    *error = "the install journal " + name + " is damaged";
    return JournalRead::Unreadable;
  }
  *journal = *parsed;
  return JournalRead::Read;
}

void removeJournalLeftovers(int parentfd, const std::string& bundleName) {
  // Temporary files of an interrupted write (zevolib::writeFileAtomically):
  // "." + name + "." + random characters.
  const std::string tempPrefix = "." + journalFileName(bundleName) + ".";
  // For "App.app" the prefix is "..App.app.install-journal.", with two leading dots, so the
  // journal itself does not match. This is best effort: a failed listing or deletion is ignored.
  for (const std::string& name : listNames(parentfd).value_or(std::vector<std::string>{}))
    if (name.starts_with(tempPrefix)) ::unlinkat(parentfd, name.c_str(), 0);
}

// A journal that is already gone counts as removed, so the call can be repeated. The directory is
// flushed after the unlink, since otherwise a crash could bring the journal back; if that flush
// fails the result is false although the name is gone.
bool removeInstallJournal(int parentfd, const std::string& bundleName, std::string* error) {
  removeJournalLeftovers(parentfd, bundleName);
  const std::string name = journalFileName(bundleName);
  if (::unlinkat(parentfd, name.c_str(), 0) != 0 && errno != ENOENT) {
    *error = errnoText("Could not remove the install journal " + name, errno);
    return false;
  }
  if (!syncDirectory(parentfd)) {
    *error = errnoText("Could not flush the directory of the install journal", errno);
    return false;
  }
  return true;
}

}  // namespace zevo
