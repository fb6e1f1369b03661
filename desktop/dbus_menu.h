#pragma once
// DBusMenu: the status menu tree exported over com.canonical.dbusmenu, for
// status-notifier hosts that draw the menu themselves. Labels are the entries'
// titles as typed: the protocol marks a mnemonic with "_", so every "_" is doubled
// and nothing else is marked ("jo_smith" and "Tom & Jerry" read as typed). Each
// entry keeps its id while it lives (the root is 0); a change of the tree is
// announced on the next turn of the event loop with LayoutUpdated and a new
// revision; a "clicked" event chooses the entry (after the reply, so an action
// that opens a box does not hold the host); the root's AboutToShow runs the
// will-open function.
//
// Requires: a QGuiApplication; main thread only; registered on a connection with
// QDBusConnection::registerVirtualObject at the path given to exportOn().

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "desktop/dbus_types.h"
#include "launcher/menu/model/menu_model.h"

namespace zevo {

class DBusMenu : public QDBusVirtualObject {
 public:
  explicit DBusMenu(QString resourceDir);

  void setMenu(MenuPtr menu, std::function<void()> willOpen);
  // Where the menu's signals go.
  void exportOn(const QDBusConnection& connection, const QString& path);
  // The tree changed: LayoutUpdated follows on the next turn.
  void changed();

  // A title as a label of the protocol.
  static QString label(const std::string& title);
  // The layout below `id` to `depth` levels (-1: all), with the named properties
  // (all when `names` is empty).
  DBusMenuLayout layout(int id, int depth, const QStringList& names);
  uint revision() const { return revision_; }

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  int idOf(const MenuEntryPtr& entry);
  MenuEntryPtr entryOf(int id) const;
  QVariantMap propertiesOf(const MenuEntry& entry);
  DBusMenuLayout node(int id, const MenuPtr& children, const QVariantMap& properties, int depth,
                      const QStringList& names);
  void click(int id);

  QString resourceDir_;
  MenuPtr model_;
  std::function<void()> willOpen_;
  QDBusConnection connection_{QString()};
  QString path_;
  uint revision_ = 1;
  bool announcePending_ = false;
  int nextId_ = 1;
  std::map<const MenuEntry*, std::pair<std::weak_ptr<MenuEntry>, int>> ids_;
  std::map<int, std::weak_ptr<MenuEntry>> entries_;
  std::map<std::string, QByteArray> iconData_;  // PNG bytes by image name
};

}  // namespace zevo
