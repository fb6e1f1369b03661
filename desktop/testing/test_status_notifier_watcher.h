#pragma once
// A StatusNotifierWatcher of the tests' own, laid out as a panel's: the service
// org.kde.StatusNotifierWatcher with the object /StatusNotifierWatcher, whose
// RegisterStatusNotifierItem records the service names it is given. appear() and
// disappear() take and give up the name, as a panel starting and ending does.
// Also: waitQt (spins the Qt event loop until a condition holds, 10 s at most) and
// callAndWait (a D-Bus call answered while the loop spins, so that objects of the
// same process can answer it).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <functional>

namespace zevo::testing {

class TestStatusNotifierWatcher : public QDBusVirtualObject {
 public:
  explicit TestStatusNotifierWatcher(QDBusConnection connection);
  ~TestStatusNotifierWatcher() override;

  bool appear();
  void disappear();

  QStringList registered;

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  QDBusConnection connection_;
  bool exported_ = false;
};

bool waitQt(const std::function<bool()>& done, int timeoutMs = 10000);
QDBusMessage callAndWait(QDBusConnection& connection, const QDBusMessage& call);

}  // namespace zevo::testing
