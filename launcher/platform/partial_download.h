#pragma once
// Partial downloads: the files a download keeps beside its package while it is
// not complete, so that a later attempt (of this launcher or of the next one) can
// go on where it stopped.
//
// For the package NAME in directory DIR:
//   DIR/.NAME.part          the bytes received so far (a prefix of the package)
//   DIR/.NAME.part-id       what identifies the package on the server those bytes
//                           are from (its ETag or Last-Modified, and its size)
//   DIR/.NAME.part-id.new   the identity while it is being written (renamed over
//                           .part-id when complete, so .part-id is always whole)
// and, from earlier versions of the downloader, DIR/.NAME.part-XXXXXX (never
// resumed, only removed).
//
// Promises: the names stay within one path component for every package name of at
// most kMaxPackageNameBytes bytes (package_name.h refuses longer ones). readPartialId
// gives no value for a file that is missing, too long or not of this format.
// removePartialDownloads removes, in a directory, every file above that belongs to
// a package name not in `keep`, and every file of the earlier scheme, and gives the
// names it removed; it never follows a symbolic link and leaves every other file
// alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zevo {

inline constexpr std::size_t kMaxFileNameBytes = 255;  // NAME_MAX of the usual Linux file systems
inline constexpr std::string_view kPartialSuffix = ".part";
inline constexpr std::string_view kPartialIdSuffix = ".part-id";
inline constexpr std::string_view kPartialIdNewSuffix = ".part-id.new";
// "." + NAME + the longest suffix must fit in one file name.
inline constexpr std::size_t kMaxPackageNameBytes = kMaxFileNameBytes - 1 - kPartialIdNewSuffix.size();

struct PartialDownloadPaths {
  std::string data;   // .NAME.part
  std::string id;     // .NAME.part-id
  std::string idNew;  // .NAME.part-id.new
};
// The paths for the package at `localPath` (DIR/NAME); none when it has no file name.
std::optional<PartialDownloadPaths> partialDownloadPaths(const std::string& localPath);

// What a server said about the package a partial file is a prefix of.
struct PartialId {
  std::string etag;          // a strong ETag as the server sent it ("\"...\""), or empty
  std::string lastModified;  // the Last-Modified date as sent, used when there is no ETag
  std::int64_t size = -1;    // the package's whole size, -1 when the server gave none
  bool operator==(const PartialId&) const = default;
  // The If-Range value; empty when there is nothing to resume against.
  std::string validator() const { return !etag.empty() ? etag : lastModified; }
};

std::optional<PartialId> readPartialId(const std::string& path);
// Writes `id` to paths.idNew and renames it over paths.id; false (errno set) on failure.
bool writePartialId(const PartialDownloadPaths& paths, const PartialId& id);

std::vector<std::string> removePartialDownloads(const std::string& directory, const std::vector<std::string>& keep);

}  // namespace zevo
