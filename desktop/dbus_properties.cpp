#include "desktop/dbus_properties.h"

#include <QDBusError>
#include <QDBusVariant>

namespace zevo {

bool isPropertiesCall(const QDBusMessage& message) {
  return message.interface() == QLatin1String("org.freedesktop.DBus.Properties");
}

bool answerPropertiesCall(const QDBusMessage& message, const QDBusConnection& connection,
                          const QVariantMap& properties) {
  const QString member = message.member();
  const QVariantList args = message.arguments();
  if (member == "Get" && args.size() == 2) {
    const QString name = args.at(1).toString();
    if (!properties.contains(name)) {
      connection.send(message.createErrorReply(QDBusError::UnknownProperty, name));
      return true;
    }
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(properties.value(name)))));
    return true;
  }
  if (member == "GetAll") {
    connection.send(message.createReply(QVariant::fromValue(properties)));
    return true;
  }
  return false;
}

}  // namespace zevo
