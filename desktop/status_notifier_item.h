#pragma once
// StatusNotifierItem: the status item as a StatusNotifierItem on a D-Bus session
// bus (org.kde.StatusNotifierItem at /StatusNotifierItem, its menu at /MenuBar
// through DBusMenu), for panels that host such items. It registers with the
// StatusNotifierWatcher whenever one is on the bus: at start, and each time one
// appears (a panel started after the launcher, or restarted). Its pixmaps are
// every size the resources hold for the image (IconPixmap), its tool tip a title
// and a text.
//
// Promises: `onRegistered` runs each time a watcher has accepted the item,
// `onWatcherGone` each time the watcher leaves the bus.
// Requires: a QGuiApplication; main thread only; the DBusMenu outlives the item.

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "desktop/dbus_types.h"

class QDBusServiceWatcher;

namespace zevo {

class DBusMenu;

class StatusNotifierItem : public QDBusVirtualObject {
 public:
  static inline const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

  StatusNotifierItem(QDBusConnection connection, QString resourceDir, DBusMenu& menu);
  ~StatusNotifierItem() override;

  // Takes its name on the bus, exports itself and its menu, and registers with a
  // watcher if there is one. False when there is no bus or the export failed.
  bool start();
  bool watcherPresent() const;
  // Accepted by the watcher now present.
  bool registered() const { return registered_; }
  const QString& serviceName() const { return serviceName_; }

  void setImage(const std::string& imageName);
  void setToolTip(const QString& title, const QString& text);

  std::function<void()> onRegistered;
  std::function<void()> onWatcherGone;
  // A host asks for the menu to be shown at a point of the screen (hosts that do
  // not draw the exported menu themselves).
  std::function<void(QPoint)> onPopup;

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  void registerWithWatcher();
  void emitSignal(const char* name);
  QVariantMap properties() const;

  QDBusConnection connection_;
  QString resourceDir_;
  DBusMenu& menu_;
  QString serviceName_;
  bool started_ = false;
  bool registered_ = false;
  std::unique_ptr<QDBusServiceWatcher> watcher_;
  std::string imageName_;
  DBusImageList pixmaps_;
  QString toolTipTitle_ = QStringLiteral("ZEVO");
  QString toolTipText_;
};

}  // namespace zevo
