/*
 * Changes the menu tree and tells its listener after the new value is stored, so a listener that
 * reads the tree sees the finished change. Several setters stay silent when the value is the same,
 * while data values and submenus are reported each time. New entries and submenus take over their
 * menu's sink, which keeps the tree on one listener.
 */
#include "launcher/menu/model/menu_model.h"

namespace zevo {

void MenuEntry::setTitle(std::string title) {
  if (title == title_) return;
  title_ = std::move(title);
  sink_->changed();
}

void MenuEntry::setChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  sink_->changed();
}

void MenuEntry::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  sink_->changed();
}

void MenuEntry::setDataValue(std::string value) {
  dataValue_ = std::move(value);
  hasDataValue_ = true;
  sink_->changed();
}

void MenuEntry::setImageName(std::string name) {
  if (name == imageName_) return;
  imageName_ = std::move(name);
  sink_->changed();
}

void MenuEntry::setSubmenu(MenuPtr submenu) {
  submenu_ = std::move(submenu);
  sink_->changed();
}

void MenuEntry::choose() {
  if (submenu_ || !action_ || !enabled_) return;
  Action action = action_;  // the action may rebuild the menu that holds this entry
  action(*this);
}

std::size_t Menu::itemCount() const {
  std::size_t n = 0;
  for (const MenuEntryPtr& e : entries_)
    if (!e->isSeparator()) ++n;
  return n;
}

MenuEntryPtr Menu::addEntry(std::string title) {
  auto entry = std::make_shared<MenuEntry>(sink_, std::move(title));
  entries_.push_back(entry);
  // The listener runs before the caller can give the entry an action or submenu.
  sink_->changed();
  return entry;
}

MenuEntryPtr Menu::addSeparator() {
  auto entry = std::make_shared<MenuEntry>(sink_, std::string());
  // Marked before it is appended, so the listener never sees it as an ordinary untitled entry.
  entry->markSeparator();
  entries_.push_back(entry);
  sink_->changed();
  return entry;
}

void Menu::removeAllEntries() {
  if (entries_.empty()) return;
  entries_.clear();
  sink_->changed();
}

MenuPtr Menu::newSubmenu(std::string title) const { return std::make_shared<Menu>(sink_, std::move(title)); }

}  // namespace zevo
