// LauncherMenus: the client's "#INFO" messages and the presence lists they fill.
#include <set>

#include "launcher/menu/launcher_menus.h"
#include "launcher/menu/presence_rules.h"
#include "launcher/text/text_format.h"
#include "launcher/ui/log.h"

namespace zevo {

// Keeps the word between the first and the second space: ZEVO 1.2.3 (b) has them at 4 and 10, so
// five characters from 5 give 1.2.3. The old version is dropped first, so text without a space
// leaves none.
void LauncherMenus::ZNCommandHandler_INFO_version(const std::vector<std::string>& fields) {
  env_.ZEVO.Version.reset();
  if (fields.empty()) return;
  const std::string& text = fields[0];
  std::size_t first = text.find(' ');
  if (first == std::string::npos) return;
  std::size_t second = text.find(' ', first + 1);
  env_.ZEVO.Version = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

// Organisation and zevroom are cleared before anything is read, so #LoggedOut or a short message
// leaves them unset, while an empty message leaves Hidden as it was.
void LauncherMenus::ZNCommandHandler_INFO_currentLoc(const std::vector<std::string>& fields) {
  env_.ZEVO.ActiveOrg.reset();
  env_.ZEVO.ActiveZevroom.reset();
  if (!fields.empty()) {
    env_.ZEVO.Hidden = fields[0] == "hidden";
    if (fields.size() >= 2 && fields[1] != "#LoggedOut") {
      env_.ZEVO.ActiveOrg = fields[1];
      if (fields.size() >= 3) env_.ZEVO.ActiveZevroom = fields[2];
    }
  }
  updateTrayIcon();
}

// Empties the list at once and refills it when the directory arrives, so the switch entry stays
// disabled meanwhile. An empty message also takes a new generation, which keeps a fetch still
// under way from filling the list later.
void LauncherMenus::ZNCommandHandler_INFO_orgs(const std::vector<std::string>& fields) {
  m_.mnuOrgList->removeAllEntries();
  m_.mnuSwitchOrg->setEnabled(false);
  std::uint64_t generation = ++orgsGeneration_;  // any older fetch is now stale
  if (fields.empty()) {
    env_.ZEVO.ActiveOrg.reset();
    updateTrayIcon();
    return;
  }
  std::weak_ptr<LauncherMenus*> weakSelf = self_;
  fetchOrgDirectory(env_.http, env_.loop, env_.settings.webHost,
                    [weakSelf, generation, fields](OrgDirectoryResult result) {
                      std::shared_ptr<LauncherMenus*> self = weakSelf.lock();
                      // The reply may come after this object is gone: then the lock fails or the
                      // shared pointer holds null, and nothing may be touched.
                      if (!self || !*self) return;
                      if (!result.directory) {
                        (*self)->env_.log.Console("%@", {result.error});
                        return;
                      }
                      // fillOrgList() only adds entries, so letting two replies through could list
                      // organisations twice.
                      if (generation != (*self)->orgsGeneration_) {
                        (*self)->env_.log.DebugLog(
                            "Dropping an organisation directory that is out of date (a newer request, or the "
                            "client went away)");
                        return;
                      }
                      (*self)->fillOrgList(fields, *result.directory);
                    });
}

void LauncherMenus::fillOrgList(const std::vector<std::string>& fields, const OrgDirectory& directory) {
  for (const std::string& field : fields) {
    // Acme#Active sets the active organisation to Acme and adds no entry.
    if (field.find("#Active") != std::string::npos) {
      env_.ZEVO.ActiveOrg = field.substr(0, field.find('#'));
      updateTrayIcon();
      continue;
    }
    MenuEntryPtr entry = m_.mnuOrgList->addEntry(field);
    entry->setAction([this](MenuEntry& sender) { orgMenuHandler(sender); });
    entry->setDataValue(field);
    auto members = directory.find(field);
    if (members == directory.end() || members->second.empty()) continue;
    MenuPtr submenu = m_.mnuOrgList->newSubmenu(field);
    for (const std::string& member : members->second) {  // std::set: byte-wise ascending
      MenuEntryPtr memberEntry = submenu->addEntry(member);
      memberEntry->setAction([this](MenuEntry& sender) { orgMenuHandler(sender); });
      // Carries the organisation and not the member, because orgMenuHandler() builds its envelope
      // from this value for both kinds of entry.
      memberEntry->setDataValue(field);
    }
    entry->setSubmenu(submenu);
  }
  // A message with nothing but the active marker leaves the list empty and the entry disabled.
  m_.mnuSwitchOrg->setEnabled(!m_.mnuOrgList->empty());
}

void LauncherMenus::orgMenuHandler(MenuEntry& sender) {
  std::string envelope = organisationEnvelope(sender.dataValue());
  env_.log.Console("%@|%@", {"#ZEVO|teleport", envelope});
  send({"#ZEVO|teleport", envelope});
}

void LauncherMenus::ZNCommandHandler_INFO_zevrooms(const std::vector<std::string>& fields) {
  m_.mnuEnterZevroomList->removeAllEntries();
  if (!fields.empty()) {
    std::set<std::string> groups[4];
    for (const std::string& field : fields) {
      ZevroomListing listing = classifyZevroom(field);
      // Groups count from 1, the array from 0. The set sorts titles by bytes and drops duplicates.
      groups[static_cast<int>(listing.group) - 1].insert(std::move(listing.title));
    }
    for (const std::set<std::string>& group : groups) addToZevroomMenu({group.begin(), group.end()});
  }
  m_.mnuEnterZevroom->setEnabled(!m_.mnuEnterZevroomList->empty());
}

// An empty group adds no separator either, so no two separators stand side by side.
void LauncherMenus::addToZevroomMenu(const std::vector<std::string>& group) {
  if (group.empty()) return;
  for (const std::string& title : group) {
    MenuEntryPtr entry = m_.mnuEnterZevroomList->addEntry(title);
    entry->setAction([this](MenuEntry& sender) { zevroomMenuHandler(sender); });
  }
  m_.mnuEnterZevroomList->addSeparator();
}

// These entries carry no data value, so the zevroom is worked back from the title.
void LauncherMenus::zevroomMenuHandler(MenuEntry& sender) {
  send({"#ZEVO|teleport", zevroomEnvelope(zevroomFromTitle(sender.title()))});
}

void LauncherMenus::ZNCommandHandler_INFO_users(const std::vector<std::string>& fields) {
  m_.mnuUserList->removeAllEntries();
  m_.mnuGotoList->removeAllEntries();
  m_.mnuPrivateText->setEnabled(false);
  m_.mnuGoto->setEnabled(false);
  if (fields.empty()) return;
  for (const std::string& field : fields) {
    UserListing user = classifyUser(field);
    // A user gets the same kind of entry in either list; only the click handler differs, passed as
    // a member pointer. The name goes into the data value because the handlers send that and not
    // the title.
    auto add = [&](const MenuPtr& list, void (LauncherMenus::*handler)(MenuEntry&)) {
      MenuEntryPtr entry = list->addEntry(user.title());
      entry->setAction([this, handler](MenuEntry& sender) { (this->*handler)(sender); });
      entry->setDataValue(user.name);
      if (user.idle) entry->setImageName("user idle");
      entry->setEnabled(user.enabled);
    };
    add(m_.mnuUserList, &LauncherMenus::userMenuPTClickHandler);
    if (user.inGotoList) add(m_.mnuGotoList, &LauncherMenus::userMenuGTClickHandler);
  }
  m_.mnuPrivateText->setEnabled(!m_.mnuUserList->empty());
  // Can stay disabled while the private text entry is enabled, when no listed user belongs in the
  // goto list.
  m_.mnuGoto->setEnabled(!m_.mnuGotoList->empty());
}

void LauncherMenus::userMenuPTClickHandler(MenuEntry& sender) { send({"#ZEVO|chat", sender.dataValue()}); }

void LauncherMenus::userMenuGTClickHandler(MenuEntry& sender) { send({"#ZEVO|goto", sender.dataValue()}); }

}  // namespace zevo
