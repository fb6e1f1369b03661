#pragma once
// Test helper: a listing of a directory tree that tells two trees apart byte for
// byte: one line per entry, sorted by path, with its type, permission bits, and
// for files their size, modification time and a digest of the content (two
// independent 32/64-bit hashes), for links their target and time. Directory
// dates are left out (unpacking into a directory changes its date).

#include <set>
#include <string>

namespace zevo::testing {

// Paths in ignoreTimes (relative to root, with a leading "/") are listed without
// their modification time.
std::string listTree(const std::string& root, const std::set<std::string>& ignoreTimes = {});

// Test helper: the bytes of a file ("<missing>" when it cannot be read).
std::string fileContent(const std::string& path);

}  // namespace zevo::testing
