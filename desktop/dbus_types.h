#pragma once
// The D-Bus structures of the status-notifier item and of its exported menu, with
// their marshalling: an icon pixmap (iiay: width, height, ARGB32 pixels in network
// byte order), a tool tip (sa(iiay)ss), a menu layout node (ia{sv}av, each child a
// variant holding a node), an entry's properties (ia{sv}) and a menu event (isvu).
//
// Requires: registerDBusTypes() once before any of them is sent or received.

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace zevo {

struct DBusImage {
  int width = 0;
  int height = 0;
  QByteArray argb;  // width * height pixels, 4 bytes each: A, R, G, B
};
using DBusImageList = QList<DBusImage>;

// `image` as the item's pixmap format.
DBusImage dbusImage(const QImage& image);

struct DBusToolTip {
  QString iconName;
  DBusImageList images;
  QString title;
  QString text;
};

struct DBusMenuLayout {
  int id = 0;
  QVariantMap properties;
  QList<DBusMenuLayout> children;
};

struct DBusMenuProperties {
  int id = 0;
  QVariantMap properties;
};
using DBusMenuPropertiesList = QList<DBusMenuProperties>;

struct DBusMenuEvent {
  int id = 0;
  QString eventId;
  QDBusVariant data;
  uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

void registerDBusTypes();

QDBusArgument& operator<<(QDBusArgument& arg, const DBusImage& image);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusImage& image);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusToolTip& tip);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayout& node);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayout& node);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuProperties& p);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuProperties& p);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& e);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& e);

}  // namespace zevo

Q_DECLARE_METATYPE(zevo::DBusImage)
Q_DECLARE_METATYPE(zevo::DBusImageList)
Q_DECLARE_METATYPE(zevo::DBusToolTip)
Q_DECLARE_METATYPE(zevo::DBusMenuLayout)
Q_DECLARE_METATYPE(zevo::DBusMenuProperties)
Q_DECLARE_METATYPE(zevo::DBusMenuPropertiesList)
Q_DECLARE_METATYPE(zevo::DBusMenuEvent)
Q_DECLARE_METATYPE(zevo::DBusMenuEventList)
