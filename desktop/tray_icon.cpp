#include "desktop/tray_icon.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdlib>

#include "desktop/dbus_menu.h"
#include "desktop/status_images.h"
#include "desktop/status_notifier_item.h"
#include "desktop/xembed_tray_watcher.h"

namespace zevo {
namespace {

// The application's X display, when it runs on one.
std::string applicationDisplay() {
  if (QGuiApplication::platformName() != "xcb") return {};
  const char* display = std::getenv("DISPLAY");
  return display ? display : "";
}

void showCheckMark(QAction* action, const MenuEntry& entry) {
  action->setCheckable(entry.checked());
  action->setChecked(entry.checked());
}

}  // namespace

TrayIcon::TrayIcon(QString resourceDir)
    : TrayIcon(std::move(resourceDir), QDBusConnection::sessionBus(), applicationDisplay()) {}

TrayIcon::TrayIcon(QString resourceDir, QDBusConnection bus, std::string display)
    : resourceDir_(std::move(resourceDir)), display_(std::move(display)), menu_(std::make_unique<QMenu>()),
      dbusMenu_(std::make_unique<DBusMenu>(resourceDir_)),
      sni_(std::make_unique<StatusNotifierItem>(std::move(bus), resourceDir_, *dbusMenu_)) {
  menu_->setToolTipsVisible(false);
  connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
    if (willOpen_) willOpen_();
  });
  sni_->onRegistered = [this] { chooseTray(); };
  sni_->onWatcherGone = [this] {
    shown_ = false;
    chooseTray();
  };
  sni_->onPopup = [this](QPoint at) { menu_->popup(at); };
}

TrayIcon::~TrayIcon() {
  if (model_) model_->sink()->listener = nullptr;
  if (xembed_) xembed_->setContextMenu(nullptr);
}

bool TrayIcon::create() {
  created_ = true;
  sni_->start();
  if (!display_.empty())
    xembedWatcher_ = std::make_unique<XEmbedTrayWatcher>(
        [this](bool present) {
          if (!present && xembed_) {  // the tray went: shown again when one comes
            xembed_.reset();
            shown_ = false;
          }
          chooseTray();
        },
        display_);
  shown_ = sni_->watcherPresent() || (xembedWatcher_ && xembedWatcher_->present());
  chooseTray();
  return shown_;
}

TrayIcon::Tray TrayIcon::shownOn() const {
  if (sni_->registered()) return Tray::kStatusNotifier;
  if (xembed_ && xembed_->isVisible()) return Tray::kXEmbed;
  return Tray::kNone;
}

void TrayIcon::chooseTray() {
  if (!created_) return;
  bool shownNow = false;
  if (sni_->watcherPresent()) {
    xembed_.reset();  // one icon: the StatusNotifier host may show embedded icons too
    shownNow = sni_->registered();
  } else if (xembedWatcher_ && xembedWatcher_->present()) {
    showOnXEmbed();
    shownNow = true;
  } else {
    xembed_.reset();
  }
  if (!shownNow || shown_) return;
  shown_ = true;
  if (shownListener_) shownListener_();
}

void TrayIcon::showOnXEmbed() {
  if (xembed_) return;
  xembed_ = std::make_unique<QSystemTrayIcon>();
  xembed_->setContextMenu(menu_.get());
  xembed_->setIcon(imageIcon(resourceDir_, imageName_));
  xembed_->setToolTip(toolTip_);
  // A left click opens the same menu, as a status item does.
  connect(xembed_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
  });
  xembed_->show();
}

void TrayIcon::setShownListener(std::function<void()> shown) { shownListener_ = std::move(shown); }

void TrayIcon::setToolTip(const std::string& title, const std::string& text) {
  const QString t = QString::fromStdString(title), body = QString::fromStdString(text);
  sni_->setToolTip(t, body);
  toolTip_ = body.isEmpty() ? t : t + "\n" + body;
  if (xembed_) xembed_->setToolTip(toolTip_);
}

void TrayIcon::setMenu(MenuPtr menu, std::function<void()> willOpen) {
  if (model_) model_->sink()->listener = nullptr;
  model_ = std::move(menu);
  willOpen_ = std::move(willOpen);
  if (model_) model_->sink()->listener = [this] {
    scheduleRender();
    dbusMenu_->changed();
  };
  dbusMenu_->setMenu(model_, willOpen_);
  renderNow();
}

void TrayIcon::setImage(const std::string& imageName) {
  sni_->setImage(imageName);
  if (imageName == imageName_ && (!xembed_ || !xembed_->icon().isNull())) return;
  imageName_ = imageName;
  if (xembed_) xembed_->setIcon(imageIcon(resourceDir_, imageName));  // an unknown name leaves no image
}

QString TrayIcon::actionText(const std::string& title) {
  QString text = QString::fromStdString(title);
  text.replace('&', "&&");
  text.replace('\t', ' ');
  return text;
}

void TrayIcon::scheduleRender() {
  if (renderPending_) return;
  renderPending_ = true;
  // Deferred, so that an action may change the menu that holds it.
  QTimer::singleShot(0, this, [this] {
    if (renderPending_) renderNow();
  });
}

void TrayIcon::renderNow() {
  renderPending_ = false;
  if (!model_) return;
  renderInto(menu_.get(), *model_);
  for (auto it = submenus_.begin(); it != submenus_.end();) {  // forget menus the tree dropped
    if (it->second.first.expired() || !it->second.second) {
      if (it->second.second) it->second.second->deleteLater();
      it = submenus_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = actions_.begin(); it != actions_.end();) {  // and entries it dropped
    if (it->second.first.expired() || !it->second.second) {
      if (it->second.second) it->second.second->deleteLater();
      it = actions_.erase(it);
    } else {
      ++it;
    }
  }
}

QMenu* TrayIcon::submenuFor(const MenuPtr& model) {
  auto& slot = submenus_[model.get()];
  if (slot.first.expired() || !slot.second) {
    if (slot.second) slot.second->deleteLater();  // a dropped menu's, at a reused address
    slot.first = model;
    slot.second = new QMenu(menu_.get());
  }
  return slot.second;
}

QAction* TrayIcon::actionFor(QMenu* qmenu, const MenuEntryPtr& entry) {
  auto& slot = actions_[{qmenu, entry.get()}];
  if (slot.first.expired() || !slot.second) {
    if (slot.second) slot.second->deleteLater();  // a dropped entry's, at a reused address
    auto* a = new QAction(qmenu);
    std::weak_ptr<MenuEntry> weak = entry;
    QPointer<QAction> action = a;
    connect(a, &QAction::triggered, this, [weak, action] {
      MenuEntryPtr e = weak.lock();
      if (!e) return;
      e->choose();
      // Qt has toggled a checkable action already; the entry's action may have
      // left the model as it was (or set it either way): show the model's state.
      if (action && !e->isSeparator()) showCheckMark(action, *e);
    });
    slot.first = entry;
    slot.second = a;
  }
  return slot.second;
}

void TrayIcon::renderInto(QMenu* qmenu, const Menu& model) {
  // The actions the tree asks for, in order, each brought up to date.
  QList<QAction*> wanted;
  for (const MenuEntryPtr& entry : model.entries()) {
    if (const MenuPtr& sub = entry->submenu(); sub && !entry->isSeparator()) {
      QMenu* child = submenuFor(sub);
      child->setTitle(actionText(entry->title()));
      child->setIcon(imageIcon(resourceDir_, entry->imageName()));
      child->setEnabled(entry->enabled());
      renderInto(child, *sub);
      QAction* a = child->menuAction();
      a->setEnabled(entry->enabled());
      wanted.push_back(a);
      continue;
    }
    QAction* a = actionFor(qmenu, entry);
    if (entry->isSeparator()) {
      a->setSeparator(true);
    } else {
      QIcon icon = imageIcon(resourceDir_, entry->imageName());
      a->setSeparator(false);
      a->setText(actionText(entry->title()));
      a->setIcon(icon);
      a->setIconVisibleInMenu(!icon.isNull());
      a->setEnabled(entry->enabled());
      showCheckMark(a, *entry);
    }
    wanted.push_back(a);
  }
  // Put them in place without ever emptying the menu: an action already in its
  // place stays, a missing or misplaced one is inserted there, the rest go.
  int i = 0;
  for (QAction* a : wanted) {
    const QList<QAction*> current = qmenu->actions();
    if (i < current.size() && current[i] == a) {
      ++i;
      continue;
    }
    qmenu->insertAction(i < current.size() ? current[i] : nullptr, a);  // moves it if present later
    ++i;
  }
  const QList<QAction*> current = qmenu->actions();
  for (int k = int(current.size()) - 1; k >= i; --k) qmenu->removeAction(current[k]);
}

}  // namespace zevo
