#pragma once
// Path rules that keep an unpacked archive inside its destination directory.
//
// entryComponents: an entry's name as a list of plain names below the
// destination. Refused: an empty name, a NUL byte, an absolute name, and any ".."
// component. "." and empty components ("a//b") are dropped.
//
// linkTargetStaysInside: whether a symbolic link at `link` (components below the
// destination) whose target is `target` points below the destination when read
// by itself: absolute targets and targets that climb above the destination are
// refused.
//
// resolvesInside: whether `path` (components below rootfd) resolves to a place
// below rootfd when every symbolic link on the way is followed, the links already
// in the tree included. An absolute link target, a climb above rootfd or more than
// kMaxLinks links count as leading outside. Missing components count as plain
// directories. Nothing is opened or followed outside rootfd.

#include <string>
#include <string_view>
#include <vector>
#include <optional>

namespace zevo {

std::optional<std::vector<std::string>> entryComponents(std::string_view name, std::string* why);

bool linkTargetStaysInside(const std::vector<std::string>& link, std::string_view target);

constexpr int kMaxLinks = 40;
bool resolvesInside(int rootfd, const std::vector<std::string>& path, std::string* why);

// The components joined with "/".
std::string joinComponents(const std::vector<std::string>& components, std::size_t count);

}  // namespace zevo
