/*
 * Publishes a tray item on D-Bus and answers the calls to it by hand. start() exports the item and
 * its menu, then follows the watcher's bus name; a new owner of that name leads to an asynchronous
 * registration, whose reply sets registered_ and runs onRegistered. setImage() and setToolTip()
 * store the new state and then send a signal without data; a host fetches the values through
 * handleMessage(), which answers from properties(). Both setters work before start() too, just
 * without the signal.
 */
#include "desktop/status_notifier_item.h"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>

#include "desktop/dbus_menu.h"
#include "desktop/dbus_properties.h"
#include "desktop/status_images.h"

namespace zevo {
namespace {

const QString kInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

int nextItemNumber() {
  static int n = 0;
  return ++n;
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection connection, QString resourceDir, DBusMenu& menu)
    : connection_(std::move(connection)), resourceDir_(std::move(resourceDir)), menu_(menu) {
  registerDBusTypes();
  // In process 4242 the first item ends in "-4242-1" and the second in "-4242-2", so items of one
  // process do not compete for a name.
  serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(nextItemNumber());
}

StatusNotifierItem::~StatusNotifierItem() {
  if (!started_) return;
  connection_.unregisterObject(kItemPath);
  connection_.unregisterObject(kMenuPath);
  connection_.unregisterService(serviceName_);
}

bool StatusNotifierItem::start() {
  if (started_) return true;
  if (!connection_.isConnected()) return false;
  // Both objects are exported before the name is taken and the watcher is told of it, so a host
  // that calls back at once finds them there.
  if (!connection_.registerVirtualObject(kItemPath, this) || !connection_.registerVirtualObject(kMenuPath, &menu_))
    return false;
  menu_.exportOn(connection_, kMenuPath);
  connection_.registerService(serviceName_);
  started_ = true;
  // Watching begins before the check for a present watcher below; the other way round, one that
  // appeared in between would be missed.
  watcher_ = std::make_unique<QDBusServiceWatcher>(kWatcherService, connection_,
                                                   QDBusServiceWatcher::WatchForOwnerChange);
  // A watcher that appears has an empty old owner, one that leaves an empty new owner. A direct
  // handover has both set: the old one is reported gone first, and registered_ must be false by
  // then, or the new watcher's reply would be ignored.
  QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
                   [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                     if (!oldOwner.isEmpty()) {  // also before it answered the registration
                       registered_ = false;
                       if (onWatcherGone) onWatcherGone();
                     }
                     if (!newOwner.isEmpty()) registerWithWatcher();
                   });
  if (watcherPresent()) registerWithWatcher();
  return true;
}

// Asks the bus itself, and waits for its answer. An error reply counts as false.
bool StatusNotifierItem::watcherPresent() const {
  return connection_.isConnected() && connection_.interface() &&
         connection_.interface()->isServiceRegistered(kWatcherService).value();
}

void StatusNotifierItem::registerWithWatcher() {
  QDBusMessage call =
      QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService, "RegisterStatusNotifierItem");
  call << serviceName_;
  // As a child of the item, the pending call goes away with it, so the handler cannot run on a
  // destroyed item.
  auto* pending = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    // A second acceptance by the same watcher does not run onRegistered again. After an error the
    // item stays unregistered until the watcher's name changes owner.
    if (w->isError() || registered_) return;
    registered_ = true;
    if (onRegistered) onRegistered();
  });
}

void StatusNotifierItem::setImage(const std::string& imageName) {
  // A repeated name returns early only if it gave pictures; one without any is looked up and
  // announced again.
  if (imageName == imageName_ && !pixmaps_.isEmpty()) return;
  imageName_ = imageName;
  pixmaps_.clear();
  for (const QImage& image : imageSizes(resourceDir_, imageName)) pixmaps_.append(dbusImage(image));
  emitSignal("NewIcon");
}

void StatusNotifierItem::setToolTip(const QString& title, const QString& text) {
  if (title == toolTipTitle_ && text == toolTipText_) return;
  toolTipTitle_ = title;
  toolTipText_ = text;
  emitSignal("NewToolTip");
}

void StatusNotifierItem::emitSignal(const char* name) {
  if (!started_) return;
  connection_.send(QDBusMessage::createSignal(kItemPath, kInterface, QString::fromLatin1(name)));
}

// Keys and value types have to agree with the XML in introspect(): WindowId is an int for "i",
// IconPixmap a DBusImageList for "a(iiay)".
QVariantMap StatusNotifierItem::properties() const {
  return {
      {"Category", QStringLiteral("ApplicationStatus")},
      {"Id", QStringLiteral("ZEVOLauncher")},
      {"Title", QStringLiteral("ZEVO")},
      {"Status", QStringLiteral("Active")},
      {"WindowId", 0},
      {"IconThemePath", QString()},
      {"IconName", QString()},
      {"IconPixmap", QVariant::fromValue(pixmaps_)},
      {"OverlayIconName", QString()},
      {"OverlayIconPixmap", QVariant::fromValue(DBusImageList())},
      {"AttentionIconName", QString()},
      {"AttentionIconPixmap", QVariant::fromValue(DBusImageList())},
      {"AttentionMovieName", QString()},
      {"ToolTip", QVariant::fromValue(DBusToolTip{QString(), {}, toolTipTitle_, toolTipText_})},
      {"ItemIsMenu", true},
      {"Menu", QVariant::fromValue(QDBusObjectPath(kMenuPath))},
  };
}

// Qt cannot derive a description for a virtual object, so the interface is spelled out here. A
// property, method or signal that is added or changed elsewhere in this class needs its entry here
// as well.
QString StatusNotifierItem::introspect(const QString&) const {
  return QStringLiteral(
      "<interface name=\"org.kde.StatusNotifierItem\">"
      "<property name=\"Category\" type=\"s\" access=\"read\"/>"
      "<property name=\"Id\" type=\"s\" access=\"read\"/>"
      "<property name=\"Title\" type=\"s\" access=\"read\"/>"
      "<property name=\"Status\" type=\"s\" access=\"read\"/>"
      "<property name=\"WindowId\" type=\"i\" access=\"read\"/>"
      "<property name=\"IconThemePath\" type=\"s\" access=\"read\"/>"
      "<property name=\"IconName\" type=\"s\" access=\"read\"/>"
      "<property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
      "<property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>"
      "<property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
      "<property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>"
      "<property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
      "<property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>"
      "<property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>"
      "<property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>"
      "<property name=\"Menu\" type=\"o\" access=\"read\"/>"
      "<method name=\"ContextMenu\"><arg type=\"i\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/></method>"
      "<method name=\"Activate\"><arg type=\"i\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/></method>"
      "<method name=\"SecondaryActivate\"><arg type=\"i\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/>"
      "</method>"
      "<method name=\"Scroll\"><arg type=\"i\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/></method>"
      "<signal name=\"NewTitle\"/><signal name=\"NewIcon\"/><signal name=\"NewAttentionIcon\"/>"
      "<signal name=\"NewOverlayIcon\"/><signal name=\"NewToolTip\"/>"
      "<signal name=\"NewStatus\"><arg type=\"s\"/></signal>"
      "</interface>");
}

bool StatusNotifierItem::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  const QString member = message.member();
  const QVariantList args = message.arguments();
  // Has to come before the interface check, which would refuse these calls: they carry the D-Bus
  // properties interface, not the item's own.
  if (isPropertiesCall(message)) return answerPropertiesCall(message, connection, properties());
  // D-Bus lets a caller leave the interface out, so an empty one is accepted. Returning false
  // makes Qt send the error reply.
  if (!message.interface().isEmpty() && message.interface() != kInterface) return false;
  if (member == "ContextMenu" || member == "Activate" || member == "SecondaryActivate" || member == "Scroll") {
    // The reply goes out before onPopup runs, so the host does not wait for whatever the callback
    // does.
    connection.send(message.createReply());
    // Scroll also has two arguments, a number and a string, so the count alone would take it for a
    // point. The other three all ask for the menu: Activate(100, 20) gives QPoint(100, 20).
    if (member != "Scroll" && args.size() == 2 && onPopup) onPopup(QPoint(args.at(0).toInt(), args.at(1).toInt()));
    return true;
  }
  return false;
}

}  // namespace zevo
