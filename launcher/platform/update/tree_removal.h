#pragma once
// removeTree: removes an entry and, when it is a directory, everything below it,
// without following any symbolic link (a link is removed, never what it points
// to). Directories that deny their owner writing are opened up first (we remove
// only trees of our own). A missing entry counts as removed.

#include <functional>
#include <string>

namespace zevo {

// checkpoint runs after each entry removed (a seam for tests that cut an install off).
bool removeTree(int parent, const std::string& name, const std::function<void()>& checkpoint,
                std::string* error);

}  // namespace zevo
