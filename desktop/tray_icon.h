#pragma once
// TrayIcon: the Qt front end's status item, shown on whichever system tray the
// desktop has, and on one that appears later: a StatusNotifierItem (with the menu
// exported over D-Bus) while a StatusNotifierWatcher is on the session bus, else a
// QSystemTrayIcon embedded in the X screen's tray (_NET_SYSTEM_TRAY_S<screen>)
// while a tray holds that selection. Both are watched: a tray that appears after
// create() (or goes and comes back) gets the icon, and the shown listener runs.
// The icon carries every size the resources hold (see status_images.h).
//
// The QMenu (shown on the X tray) is rendered from the launcher's menu tree
// (submenus, check marks, disabled entries, separators, images); the D-Bus menu
// (DBusMenu) is exported from the same tree. Changes of the tree are rendered on
// the next turn of the event loop, also while the menu is open: each model menu keeps its one QMenu and
// each entry its one QAction, and a render only updates, inserts and removes what
// changed, so an open menu or submenu stays open (Qt closes a menu that is emptied,
// even for a moment). After an entry is chosen its check mark is the model's
// again at once, whatever the entry's action did. Titles are plain text: "&"
// shows as "&", never as a keyboard accelerator.
//
// Requires: a QApplication; main thread only. Images are PNG files named
// "<image name>.png" (and the sizes of status_images.h) in the resource directory
// given at construction.

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>

#include "launcher/platform/status_item.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace zevo {

class DBusMenu;
class StatusNotifierItem;
class XEmbedTrayWatcher;

class TrayIcon : public QObject, public StatusItem {
 public:
  // On the session bus and, on X, the application's display.
  explicit TrayIcon(QString resourceDir);
  // On `bus`, and the X display `display` (empty: no X tray is looked for).
  TrayIcon(QString resourceDir, QDBusConnection bus, std::string display);
  ~TrayIcon() override;

  bool create() override;
  void setMenu(MenuPtr menu, std::function<void()> willOpen) override;
  void setImage(const std::string& imageName) override;
  void setToolTip(const std::string& title, const std::string& text) override;
  void setShownListener(std::function<void()> shown) override;

  enum class Tray { kNone, kStatusNotifier, kXEmbed };
  // Where the icon is shown now.
  Tray shownOn() const;
  StatusNotifierItem& statusNotifierItem() { return *sni_; }
  DBusMenu& dbusMenu() { return *dbusMenu_; }

  // Renders the tree now (normally done on the next turn after a change).
  void renderNow();
  QMenu* menu() const { return menu_.get(); }
  const std::string& imageName() const { return imageName_; }

  // An entry title as a Qt action text: "&" doubled, tabs as blanks.
  static QString actionText(const std::string& title);

 private:
  void scheduleRender();
  // Shows the icon on the tray there is (the StatusNotifier one first), and runs
  // the shown listener when it comes to be shown after create().
  void chooseTray();
  void showOnXEmbed();
  void renderInto(QMenu* qmenu, const Menu& model);
  QMenu* submenuFor(const MenuPtr& model);
  QAction* actionFor(QMenu* qmenu, const MenuEntryPtr& entry);

  QString resourceDir_;
  std::string display_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<DBusMenu> dbusMenu_;
  std::unique_ptr<StatusNotifierItem> sni_;
  std::unique_ptr<XEmbedTrayWatcher> xembedWatcher_;
  std::unique_ptr<QSystemTrayIcon> xembed_;
  bool created_ = false;
  bool shown_ = false;
  std::function<void()> shownListener_;
  QString toolTip_;
  MenuPtr model_;
  std::function<void()> willOpen_;
  std::map<const Menu*, std::pair<std::weak_ptr<Menu>, QPointer<QMenu>>> submenus_;
  // The action of each plain entry (and separator) in the QMenu that shows it.
  std::map<std::pair<const QMenu*, const MenuEntry*>, std::pair<std::weak_ptr<MenuEntry>, QPointer<QAction>>>
      actions_;
  bool renderPending_ = false;
  std::string imageName_;
};

}  // namespace zevo
