#include "desktop/dbus_menu.h"

#include <QBuffer>
#include <QDBusMessage>
#include <QTimer>

#include "desktop/dbus_properties.h"
#include "desktop/status_images.h"

namespace zevo {
namespace {

const QString kInterface = QStringLiteral("com.canonical.dbusmenu");

QVariantMap filtered(const QVariantMap& all, const QStringList& names) {
  if (names.isEmpty()) return all;
  QVariantMap some;
  for (const QString& n : names)
    if (all.contains(n)) some.insert(n, all.value(n));
  return some;
}

QVariantMap menuProperties() {
  return {{"Version", QVariant::fromValue(uint(3))},
          {"TextDirection", QStringLiteral("ltr")},
          {"Status", QStringLiteral("normal")},
          {"IconThemePath", QStringList()}};
}

}  // namespace

DBusMenu::DBusMenu(QString resourceDir) : resourceDir_(std::move(resourceDir)) { registerDBusTypes(); }

void DBusMenu::setMenu(MenuPtr menu, std::function<void()> willOpen) {
  model_ = std::move(menu);
  willOpen_ = std::move(willOpen);
  changed();
}

void DBusMenu::exportOn(const QDBusConnection& connection, const QString& path) {
  connection_ = connection;
  path_ = path;
}

void DBusMenu::changed() {
  if (announcePending_) return;
  announcePending_ = true;
  QTimer::singleShot(0, this, [this] {
    announcePending_ = false;
    ++revision_;
    if (path_.isEmpty() || !connection_.isConnected()) return;
    QDBusMessage signal = QDBusMessage::createSignal(path_, kInterface, "LayoutUpdated");
    signal << revision_ << 0;
    connection_.send(signal);
  });
}

QString DBusMenu::label(const std::string& title) {
  QString text = QString::fromStdString(title);
  text.replace('_', "__");
  text.replace('\t', ' ');
  return text;
}

int DBusMenu::idOf(const MenuEntryPtr& entry) {
  auto& slot = ids_[entry.get()];
  if (slot.first.expired()) {  // new, or a dropped entry's address reused
    slot.first = entry;
    slot.second = nextId_++;
    entries_[slot.second] = entry;
  }
  return slot.second;
}

MenuEntryPtr DBusMenu::entryOf(int id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second.lock();
}

QVariantMap DBusMenu::propertiesOf(const MenuEntry& entry) {
  if (entry.isSeparator()) return {{"type", QStringLiteral("separator")}};
  QVariantMap p{{"label", label(entry.title())}};
  if (!entry.enabled()) p.insert("enabled", false);
  if (entry.checked()) {
    p.insert("toggle-type", QStringLiteral("checkmark"));
    p.insert("toggle-state", 1);
  }
  if (entry.submenu()) p.insert("children-display", QStringLiteral("submenu"));
  if (!entry.imageName().empty()) {
    auto [it, fresh] = iconData_.try_emplace(entry.imageName());
    if (fresh) {
      std::vector<QImage> sizes = imageSizes(resourceDir_, entry.imageName());
      if (!sizes.empty()) {
        QBuffer png(&it->second);
        png.open(QIODevice::WriteOnly);
        sizes.front().save(&png, "PNG");
      }
    }
    if (!it->second.isEmpty()) p.insert("icon-data", it->second);
  }
  return p;
}

DBusMenuLayout DBusMenu::node(int id, const MenuPtr& children, const QVariantMap& properties, int depth,
                              const QStringList& names) {
  DBusMenuLayout n{id, filtered(properties, names), {}};
  if (!children || depth == 0) return n;
  for (const MenuEntryPtr& e : children->entries())
    n.children.append(node(idOf(e), e->isSeparator() ? nullptr : e->submenu(), propertiesOf(*e),
                           depth < 0 ? -1 : depth - 1, names));
  return n;
}

DBusMenuLayout DBusMenu::layout(int id, int depth, const QStringList& names) {
  for (auto it = ids_.begin(); it != ids_.end();) {  // forget entries the tree dropped
    if (it->second.first.expired()) {
      entries_.erase(it->second.second);
      it = ids_.erase(it);
    } else {
      ++it;
    }
  }
  if (id == 0) return node(0, model_, {{"children-display", QStringLiteral("submenu")}}, depth, names);
  MenuEntryPtr e = entryOf(id);
  if (!e) return {id, {}, {}};
  return node(id, e->isSeparator() ? nullptr : e->submenu(), propertiesOf(*e), depth, names);
}

void DBusMenu::click(int id) {
  std::weak_ptr<MenuEntry> weak = entryOf(id);
  QTimer::singleShot(0, this, [weak] {
    if (MenuEntryPtr e = weak.lock()) e->choose();
  });
}

QString DBusMenu::introspect(const QString&) const {
  return QStringLiteral(
      "<interface name=\"com.canonical.dbusmenu\">"
      "<property name=\"Version\" type=\"u\" access=\"read\"/>"
      "<property name=\"TextDirection\" type=\"s\" access=\"read\"/>"
      "<property name=\"Status\" type=\"s\" access=\"read\"/>"
      "<property name=\"IconThemePath\" type=\"as\" access=\"read\"/>"
      "<method name=\"GetLayout\"><arg type=\"i\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/>"
      "<arg type=\"as\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/>"
      "<arg type=\"(ia{sv}av)\" direction=\"out\"/></method>"
      "<method name=\"GetGroupProperties\"><arg type=\"ai\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/>"
      "<arg type=\"a(ia{sv})\" direction=\"out\"/></method>"
      "<method name=\"GetProperty\"><arg type=\"i\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
      "<arg type=\"v\" direction=\"out\"/></method>"
      "<method name=\"Event\"><arg type=\"i\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
      "<arg type=\"v\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/></method>"
      "<method name=\"EventGroup\"><arg type=\"a(isvu)\" direction=\"in\"/><arg type=\"ai\" direction=\"out\"/>"
      "</method>"
      "<method name=\"AboutToShow\"><arg type=\"i\" direction=\"in\"/><arg type=\"b\" direction=\"out\"/></method>"
      "<method name=\"AboutToShowGroup\"><arg type=\"ai\" direction=\"in\"/><arg type=\"ai\" direction=\"out\"/>"
      "<arg type=\"ai\" direction=\"out\"/></method>"
      "<signal name=\"ItemsPropertiesUpdated\"><arg type=\"a(ia{sv})\"/><arg type=\"a(ias)\"/></signal>"
      "<signal name=\"LayoutUpdated\"><arg type=\"u\"/><arg type=\"i\"/></signal>"
      "<signal name=\"ItemActivationRequested\"><arg type=\"i\"/><arg type=\"u\"/></signal>"
      "</interface>");
}

bool DBusMenu::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  const QString member = message.member();
  const QVariantList args = message.arguments();
  auto reply = [&](const QVariantList& out) {
    connection.send(message.createReply(out));
    return true;
  };
  auto badArguments = [&] {
    connection.send(message.createErrorReply(QDBusError::InvalidArgs, "Unexpected arguments for " + member));
    return true;
  };

  if (isPropertiesCall(message)) return answerPropertiesCall(message, connection, menuProperties());
  if (!message.interface().isEmpty() && message.interface() != kInterface) return false;

  if (member == "GetLayout") {
    if (args.size() != 3) return badArguments();
    DBusMenuLayout l = layout(args.at(0).toInt(), args.at(1).toInt(), args.at(2).toStringList());
    return reply({QVariant::fromValue(revision_), QVariant::fromValue(l)});
  }
  if (member == "GetGroupProperties") {
    if (args.size() != 2) return badArguments();
    const QList<int> ids = qdbus_cast<QList<int>>(args.at(0));
    const QStringList names = args.at(1).toStringList();
    DBusMenuPropertiesList out;
    for (int id : ids) {
      if (id == 0) {
        out.append({0, filtered({{"children-display", QStringLiteral("submenu")}}, names)});
      } else if (MenuEntryPtr e = entryOf(id)) {
        out.append({id, filtered(propertiesOf(*e), names)});
      }
    }
    return reply({QVariant::fromValue(out)});
  }
  if (member == "GetProperty") {
    if (args.size() != 2) return badArguments();
    MenuEntryPtr e = entryOf(args.at(0).toInt());
    QVariantMap p = e ? propertiesOf(*e) : QVariantMap();
    return reply({QVariant::fromValue(QDBusVariant(p.value(args.at(1).toString())))});
  }
  if (member == "Event") {
    if (args.size() != 4) return badArguments();
    if (args.at(1).toString() == "clicked") click(args.at(0).toInt());
    return reply({});
  }
  if (member == "EventGroup") {
    if (args.size() != 1) return badArguments();
    QList<int> errors;
    for (const DBusMenuEvent& e : qdbus_cast<DBusMenuEventList>(args.at(0))) {
      if (e.id != 0 && !entryOf(e.id)) {
        errors.append(e.id);
        continue;
      }
      if (e.eventId == "clicked") click(e.id);
    }
    return reply({QVariant::fromValue(errors)});
  }
  if (member == "AboutToShow") {
    if (args.size() != 1) return badArguments();
    if (args.at(0).toInt() == 0 && willOpen_) QTimer::singleShot(0, this, [this] { if (willOpen_) willOpen_(); });
    return reply({false});
  }
  if (member == "AboutToShowGroup") {
    if (args.size() != 1) return badArguments();
    const QList<int> ids = qdbus_cast<QList<int>>(args.at(0));
    if (ids.contains(0) && willOpen_) QTimer::singleShot(0, this, [this] { if (willOpen_) willOpen_(); });
    return reply({QVariant::fromValue(QList<int>()), QVariant::fromValue(QList<int>())});
  }
  return false;
}

}  // namespace zevo
