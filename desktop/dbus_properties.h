#pragma once
// The org.freedesktop.DBus.Properties calls an exported object answers from a
// map of its properties: Get (one, or UnknownProperty) and GetAll.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace zevo {

bool isPropertiesCall(const QDBusMessage& message);
// Answers a Get or GetAll of `message` from `properties`; false (nothing sent) for
// any other member.
bool answerPropertiesCall(const QDBusMessage& message, const QDBusConnection& connection,
                          const QVariantMap& properties);

}  // namespace zevo
