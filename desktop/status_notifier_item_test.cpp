// The tray icon on a StatusNotifier host: a private session bus (dbus-daemon) and
// a watcher of the test's own that appears after the launcher's item, as a panel
// started after log-in does; the exported menu read back as a host reads it.
#include "desktop/status_notifier_item.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDBusArgument>
#include <QMenu>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSet>

#include "desktop/dbus_menu.h"
#include "desktop/dbus_types.h"
#include "desktop/testing/private_servers.h"
#include "desktop/testing/test_status_notifier_watcher.h"
#include "desktop/tray_icon.h"
#include "launcher/menu/status_menu.h"

namespace zevo {
namespace {

using testing::callAndWait;
using testing::waitQt;

// What a host shows for a label: "__" is one "_", a lone "_" marks the mnemonic
// and is not shown.
QString shownText(const QString& label) {
  QString out;
  // "__lead____dev__" comes out as "_lead__dev_", and "a_b" as "ab". The extra step over the
  // second "_" of a pair keeps it from starting another pair.
  for (qsizetype i = 0; i < label.size(); ++i) {
    if (label[i] != '_') {
      out += label[i];
    } else if (i + 1 < label.size() && label[i + 1] == '_') {
      out += '_';
      ++i;
    }
  }
  return out;
}

// Item and host each have a connection of their own to the same private bus, so what the tests
// read has really been sent over D-Bus and decoded again.
class StatusNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_.address().empty()) GTEST_SKIP() << "dbus-daemon could not be started (install dbus-daemon)";
    static int n = 0;
    const QString address = QString::fromStdString(bus_.address());
    // Qt keeps connections by name for the whole process, and connecting under a name in use gives
    // back the old connection. The counter gives each test a new pair: item1 and host1, then item2
    // and host2.
    itemBus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QString("item%1").arg(++n)));
    hostBus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QString("host%1").arg(n)));
    ASSERT_TRUE(itemBus_->isConnected() && hostBus_->isConnected());
    watcher_ = std::make_unique<testing::TestStatusNotifierWatcher>(*hostBus_);
  }
  void TearDown() override {
    // The watcher works on the host's connection, so it goes before that is closed. After a
    // skipped SetUp() this still runs, with both connections null, hence the checks.
    watcher_.reset();
    if (itemBus_) QDBusConnection::disconnectFromBus(itemBus_->name());
    if (hostBus_) QDBusConnection::disconnectFromBus(hostBus_->name());
  }

  // A property of the item, as the host reads it.
  QVariant itemProperty(const QString& service, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, "/StatusNotifierItem",
                                                       "org.freedesktop.DBus.Properties", "Get");
    call << QStringLiteral("org.kde.StatusNotifierItem") << name;
    QDBusMessage reply = callAndWait(*hostBus_, call);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // Get wraps its value in a variant, which is taken off here. Structures such as IconPixmap are
    // still undecoded D-Bus arguments after that, so callers pass them through qdbus_cast.
    return reply.arguments().isEmpty() ? QVariant() : reply.arguments().at(0).value<QDBusVariant>().variant();
  }

  DBusMenuLayout menuLayout(const QString& service) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout");
    // Parent 0 is the root, depth -1 means all levels, and an empty list of names asks for all
    // properties. The reply holds the revision first and the layout second.
    call << 0 << -1 << QStringList();
    QDBusMessage reply = callAndWait(*hostBus_, call);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    if (reply.arguments().size() != 2) return {};
    return qdbus_cast<DBusMenuLayout>(reply.arguments().at(1));
  }

  // Declared first and so destroyed last: the bus outlives the connections and the watcher.
  testing::PrivateSessionBus bus_;
  std::unique_ptr<QDBusConnection> itemBus_, hostBus_;
  std::unique_ptr<testing::TestStatusNotifierWatcher> watcher_;
};

// The result points into `node`, so the layout must be kept in a variable while it is used. Null
// when no direct child has that label; deeper levels are not searched.
const DBusMenuLayout* childLabelled(const DBusMenuLayout& node, const QString& shown) {
  for (const DBusMenuLayout& c : node.children)
    if (shownText(c.properties.value("label").toString()) == shown) return &c;
  return nullptr;
}

TEST_F(StatusNotifierTest, AWatcherThatComesAfterTheLauncherGetsTheIconAndAgainWhenItComesBack) {
  StatusMenu model;
  TrayIcon tray(ZEVO_TEST_RESOURCES, *itemBus_, {});
  int shown = 0;
  tray.setShownListener([&] { ++shown; });
  tray.setMenu(model.menu, {});
  tray.setImage("ZEVO Orvel 16 offline");
  EXPECT_FALSE(tray.create());  // no tray yet: the launcher says so and runs on
  EXPECT_EQ(tray.shownOn(), TrayIcon::Tray::kNone);

  ASSERT_TRUE(watcher_->appear());  // the panel starts
  // Registration is asynchronous, so the test waits for the listener before it looks at what the
  // watcher recorded.
  ASSERT_TRUE(waitQt([&] { return shown == 1; }));
  EXPECT_EQ(watcher_->registered, QStringList{tray.statusNotifierItem().serviceName()});
  EXPECT_EQ(tray.shownOn(), TrayIcon::Tray::kStatusNotifier);

  watcher_->disappear();  // the panel ends and starts again
  // The loss has to be noticed before the watcher returns, so that the second registration is seen
  // as a new one.
  ASSERT_TRUE(waitQt([&] { return tray.shownOn() == TrayIcon::Tray::kNone; }));
  ASSERT_TRUE(watcher_->appear());
  ASSERT_TRUE(waitQt([&] { return shown == 2; }));
  // The list is kept across disappear(), so it holds one entry for each of the two appearances.
  EXPECT_EQ(watcher_->registered.size(), 2);
}

TEST_F(StatusNotifierTest, TheIconCarriesEverySizeForEachStateAndTheToolTipTheState) {
  ASSERT_TRUE(watcher_->appear());
  StatusMenu model;
  TrayIcon tray(ZEVO_TEST_RESOURCES, *itemBus_, {});
  tray.setMenu(model.menu, {});
  EXPECT_TRUE(tray.create());
  ASSERT_TRUE(waitQt([&] { return tray.shownOn() == TrayIcon::Tray::kStatusNotifier; }));
  const QString service = tray.statusNotifierItem().serviceName();

  for (const char* image : {"ZEVO Orvel 16", "ZEVO Orvel 16 offline", "ZEVO Orvel 16 DND"}) {
    tray.setImage(image);
    // No wait is needed after setImage(): the item replaces its pixmaps before the call returns,
    // and Get reads the current ones.
    const auto pixmaps = qdbus_cast<DBusImageList>(itemProperty(service, "IconPixmap"));
    QList<int> sizes;
    QSet<QByteArray> pictures;
    for (const DBusImage& p : pixmaps) {
      EXPECT_EQ(p.width, p.height);
      // Four bytes a pixel with no padding between rows: 1024 bytes at 16 px.
      EXPECT_EQ(p.argb.size(), p.width * p.height * 4);
      sizes << p.width;
      pictures << p.argb;
    }
    // The order counts too, as imageSizes() sorts by width. The SVG's 128 px picture is not among
    // them; it goes into the Qt icon only.
    EXPECT_EQ(sizes, (QList<int>{16, 22, 24, 32, 48, 64})) << image;
    EXPECT_EQ(pictures.size(), 6) << image;  // six pictures, none a copy of another
  }
  // ARGB32 in network byte order: the first byte of an opaque pixel is 255.
  const auto pixmaps = qdbus_cast<DBusImageList>(itemProperty(service, "IconPixmap"));
  ASSERT_FALSE(pixmaps.isEmpty());
  const DBusImage& big = pixmaps.last();
  // The last picture is the largest. At 64 px the centre pixel starts at byte (32 * 64 + 32) * 4 =
  // 8320, and that byte is its alpha.
  const int centre = (big.height / 2 * big.width + big.width / 2) * 4;
  EXPECT_EQ(uchar(big.argb[centre]), 255);

  tray.setToolTip("ZEVO", "Linked to the ZEVO app\nDo not disturb (until next restart)");
  const auto tip = qdbus_cast<DBusToolTip>(itemProperty(service, "ToolTip"));
  EXPECT_EQ(tip.title, "ZEVO");
  EXPECT_EQ(tip.text, "Linked to the ZEVO app\nDo not disturb (until next restart)");
  EXPECT_EQ(itemProperty(service, "Title").toString(), "ZEVO");
  EXPECT_TRUE(itemProperty(service, "ItemIsMenu").toBool());
  EXPECT_EQ(qdbus_cast<QDBusObjectPath>(itemProperty(service, "Menu")).path(), "/MenuBar");
}

TEST_F(StatusNotifierTest, TheExportedMenuShowsNamesAsTypedAndRunsTheChosenEntry) {
  ASSERT_TRUE(watcher_->appear());
  StatusMenu model;
  // Characters with a meaning of their own in labels: "_" marks a mnemonic in the exported menu,
  // "&" does so in Qt, and "<b>" could be read as markup.
  const std::vector<std::string> names = {"jo_smith", "Tom & Jerry", "_lead__dev_", "R&D <b>Lab</b>", "&&x"};
  std::vector<std::string> chosen;
  for (const std::string& name : names) {
    // The entries share one action, which records the title of the entry it ran for; the click
    // further down is checked by that.
    model.mnuOrgList->addEntry(name)->setAction([&](MenuEntry& e) { chosen.push_back(e.title()); });
    model.mnuEnterZevroomList->addEntry(name);
    model.mnuUserList->addEntry(name);
    model.mnuGotoList->addEntry(name);
    model.mnuPendingItems->addEntry(name);
  }
  model.mnuSwitchOrg->setEnabled(true);
  int opens = 0;
  TrayIcon tray(ZEVO_TEST_RESOURCES, *itemBus_, {});
  tray.setMenu(model.menu, [&] { ++opens; });
  tray.create();
  ASSERT_TRUE(waitQt([&] { return tray.shownOn() == TrayIcon::Tray::kStatusNotifier; }));
  const QString service = tray.statusNotifierItem().serviceName();

  const DBusMenuLayout root = menuLayout(service);
  for (const char* parent : {"Switch Organisation", "Enter Zevroom", "Private Text", "Go To", "Pending Items"}) {
    SCOPED_TRACE(parent);
    const DBusMenuLayout* sub = childLabelled(root, parent);
    ASSERT_NE(sub, nullptr);
    // This property is what tells a host that the entry opens a submenu.
    EXPECT_EQ(sub->properties.value("children-display").toString(), "submenu");
    QStringList shown;
    for (const DBusMenuLayout& c : sub->children) shown << shownText(c.properties.value("label").toString());
    QStringList typed;
    for (const std::string& n : names) typed << QString::fromStdString(n);
    EXPECT_EQ(shown, typed);
    // No mnemonic at all: every "_" of a label is one of a doubled pair.
    for (const DBusMenuLayout& c : sub->children)
      EXPECT_FALSE(c.properties.value("label").toString().replace("__", "").contains('_'));
  }
  // The Qt menu shows the same names.
  for (QAction* a : tray.menu()->actions()) {
    // iconText() is derived from the action's text without its mnemonic marks, so a text of "Tom
    // && Jerry" gives "Tom & Jerry".
    if (a->iconText() != "Switch Organisation") continue;
    QStringList qtShown;
    for (QAction* org : a->menu()->actions()) qtShown << org->iconText();
    EXPECT_EQ(qtShown, (QStringList{"jo_smith", "Tom & Jerry", "_lead__dev_", "R&D <b>Lab</b>", "&&x"}));
  }
  const DBusMenuLayout* orgs = childLabelled(root, "Switch Organisation");
  ASSERT_NE(orgs, nullptr);
  // True is the protocol's default for "enabled" and is left out of the layout. "Private Text" has
  // entries but was not enabled above, so its false is sent.
  EXPECT_FALSE(orgs->properties.contains("enabled"));  // enabled
  EXPECT_EQ(childLabelled(root, "Private Text")->properties.value("enabled"), QVariant(false));

  // The host opens the menu and clicks "Tom & Jerry" among the organisations.
  QDBusMessage show = QDBusMessage::createMethodCall(service, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow");
  // Id 0 is the root menu; opening it is what runs the callback given to setMenu().
  show << 0;
  EXPECT_EQ(callAndWait(*hostBus_, show).type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(waitQt([&] { return opens == 1; }));
  QDBusMessage click = QDBusMessage::createMethodCall(service, "/MenuBar", "com.canonical.dbusmenu", "Event");
  // The arguments are the entry's id, the event, its data as a variant and a timestamp. The types
  // matter: the timestamp is unsigned on the bus, and a plain 0 would be sent as a signed int.
  click << childLabelled(*orgs, "Tom & Jerry")->id << QStringLiteral("clicked")
        << QVariant::fromValue(QDBusVariant(QString())) << uint(0);
  EXPECT_EQ(callAndWait(*hostBus_, click).type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(waitQt([&] { return chosen.size() == 1; }));
  EXPECT_EQ(chosen, std::vector<std::string>{"Tom & Jerry"});

  // A change of the tree is announced; the new layout has it, and ids stay.
  const uint before = tray.dbusMenu().revision();
  model.mnuOrgList->addEntry("new_org");
  EXPECT_TRUE(waitQt([&] { return tray.dbusMenu().revision() > before; }));
  const DBusMenuLayout after = menuLayout(service);
  const DBusMenuLayout* orgsAfter = childLabelled(after, "Switch Organisation");
  ASSERT_NE(orgsAfter, nullptr);
  EXPECT_NE(childLabelled(*orgsAfter, "new_org"), nullptr);
  // `orgs` still points into the layout fetched before the change. A host may hold such an older
  // layout, and with stable ids a click from it still reaches the entry it shows.
  EXPECT_EQ(childLabelled(*orgsAfter, "Tom & Jerry")->id, childLabelled(*orgs, "Tom & Jerry")->id);
}

}  // namespace
}  // namespace zevo
