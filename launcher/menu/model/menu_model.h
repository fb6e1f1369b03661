#pragma once
// The status menu as data: a tree of menus and entries owned by the launcher's
// logic. The front end renders it and calls `choose` when the user picks an entry;
// tests read it directly.
//
// Promises: every change made through a Menu or a MenuEntry setter is reported to
// the tree's one change listener (MenuTree::setChangeListener), so a front end can
// keep an open menu in step. Entries are shared pointers: a front end may keep a
// weak reference to an entry that a later change removes; choosing a removed entry
// does nothing.
// Requires: main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zevo {

class Menu;
class MenuEntry;
using MenuEntryPtr = std::shared_ptr<MenuEntry>;
using MenuPtr = std::shared_ptr<Menu>;

// Where a change is reported; shared by every menu and entry of one tree.
struct MenuChangeSink {
  std::function<void()> listener;
  void changed() const {
    if (listener) listener();
  }
};
using MenuChangeSinkPtr = std::shared_ptr<MenuChangeSink>;

class MenuEntry {
 public:
  using Action = std::function<void(MenuEntry& sender)>;

  MenuEntry(MenuChangeSinkPtr sink, std::string title) : sink_(std::move(sink)), title_(std::move(title)) {}

  const std::string& title() const { return title_; }
  bool checked() const { return checked_; }
  bool enabled() const { return enabled_; }
  int tag() const { return tag_; }
  // The text carried under `menuDataKey` (an organisation or user name), or empty.
  const std::string& dataValue() const { return dataValue_; }
  bool hasDataValue() const { return hasDataValue_; }
  // Name of an image among the launcher's resources, or empty for none.
  const std::string& imageName() const { return imageName_; }
  bool isSeparator() const { return separator_; }
  const MenuPtr& submenu() const { return submenu_; }
  bool hasAction() const { return static_cast<bool>(action_); }

  void setTitle(std::string title);
  void setChecked(bool checked);
  void setEnabled(bool enabled);
  void setTag(int tag) { tag_ = tag; }
  void setDataValue(std::string value);
  void setImageName(std::string name);
  void setSubmenu(MenuPtr submenu);
  void setAction(Action action) { action_ = std::move(action); }
  void markSeparator() { separator_ = true; enabled_ = false; }

  // What the front end calls when the user picks this entry. Entries with a
  // submenu or without an action ignore it.
  void choose();

 private:
  MenuChangeSinkPtr sink_;
  std::string title_;
  bool checked_ = false;
  bool enabled_ = true;
  int tag_ = 0;
  std::string dataValue_;
  bool hasDataValue_ = false;
  std::string imageName_;
  bool separator_ = false;
  MenuPtr submenu_;
  Action action_;
};

class Menu {
 public:
  Menu(MenuChangeSinkPtr sink, std::string title) : sink_(std::move(sink)), title_(std::move(title)) {}

  const std::string& title() const { return title_; }
  const std::vector<MenuEntryPtr>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  // Counts real entries; separators do not count.
  std::size_t itemCount() const;

  // Creates an entry in this tree, appends it and returns it.
  MenuEntryPtr addEntry(std::string title);
  MenuEntryPtr addSeparator();
  void removeAllEntries();
  // A new, empty menu of the same tree (for a submenu).
  MenuPtr newSubmenu(std::string title) const;

  const MenuChangeSinkPtr& sink() const { return sink_; }

 private:
  MenuChangeSinkPtr sink_;
  std::string title_;
  std::vector<MenuEntryPtr> entries_;
};

}  // namespace zevo
