/*
 * Plays the watcher side of the tray protocol on a given bus connection, and lets a test wait
 * while Qt events still run. `appear` exports the object before it takes the name, so a client
 * that sees the name finds the object there. Calls then arrive in `handleMessage` as the event
 * loop turns, which `waitQt` and `callAndWait` keep going.
 */
#include "desktop/testing/test_status_notifier_watcher.h"

#include <QCoreApplication>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QThread>

namespace zevo::testing {

namespace {
const QString kService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");
}  // namespace

TestStatusNotifierWatcher::TestStatusNotifierWatcher(QDBusConnection connection)
    : connection_(std::move(connection)) {}

TestStatusNotifierWatcher::~TestStatusNotifierWatcher() { disappear(); }

bool TestStatusNotifierWatcher::appear() {
  // A repeated call skips the export, as the path is still taken by this object.
  if (!exported_) exported_ = connection_.registerVirtualObject(kPath, this);
  return exported_ && connection_.registerService(kService);
}

void TestStatusNotifierWatcher::disappear() {
  connection_.unregisterService(kService);
  if (exported_) connection_.unregisterObject(kPath);
  exported_ = false;
}

QString TestStatusNotifierWatcher::introspect(const QString&) const {
  return QStringLiteral(
      "<interface name=\"org.kde.StatusNotifierWatcher\">"
      "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/></method>"
      "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
      "</interface>");
}

bool TestStatusNotifierWatcher::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  if (message.member() == "RegisterStatusNotifierItem" && message.arguments().size() == 1) {
    registered << message.arguments().at(0).toString();
    connection.send(message.createReply());
    return true;
  }
  // Answers true for whichever property is asked; the `QDBusVariant` wrapper gives the reply the
  // variant type that a property `Get` returns.
  if (message.member() == "Get") {
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(true))));
    return true;
  }
  return false;
}

bool waitQt(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  // The condition is tested before the clock, so one that already holds succeeds even with a
  // timeout of 0.
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

QDBusMessage callAndWait(QDBusConnection& connection, const QDBusMessage& call) {
  // The 5 s call limit is shorter than the default 10 s of `waitQt`, so an unanswered call
  // finishes with an error reply before the wait gives up.
  QDBusPendingCall pending = connection.asyncCall(call, 5000);
  waitQt([&] { return pending.isFinished(); });
  return pending.reply();
}

}  // namespace zevo::testing
