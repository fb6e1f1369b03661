#include "desktop/tray_icon.h"

#include <QAction>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace zevo {
namespace {

QIcon loadIcon(const QString& dir, const std::string& name) {
  if (name.empty()) return {};
  QString path = dir + "/" + QString::fromStdString(name) + ".png";
  if (!QFileInfo::exists(path)) return {};
  QIcon icon(path);
  QString hiDpi = dir + "/" + QString::fromStdString(name) + "@2x.png";
  if (QFileInfo::exists(hiDpi)) icon.addFile(hiDpi);
  return icon;
}

}  // namespace

TrayIcon::TrayIcon(QString resourceDir)
    : resourceDir_(std::move(resourceDir)), tray_(std::make_unique<QSystemTrayIcon>()),
      menu_(std::make_unique<QMenu>()) {
  menu_->setToolTipsVisible(false);
  connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
    if (willOpen_) willOpen_();
  });
  tray_->setContextMenu(menu_.get());
  // A left click opens the same menu, as a status item does.
  connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
  });
}

TrayIcon::~TrayIcon() {
  if (model_) model_->sink()->listener = nullptr;
  tray_->setContextMenu(nullptr);
}

bool TrayIcon::create() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  tray_->show();
  return true;
}

void TrayIcon::setMenu(MenuPtr menu, std::function<void()> willOpen) {
  if (model_) model_->sink()->listener = nullptr;
  model_ = std::move(menu);
  willOpen_ = std::move(willOpen);
  if (model_) model_->sink()->listener = [this] { scheduleRender(); };
  renderNow();
}

void TrayIcon::setImage(const std::string& imageName) {
  if (imageName == imageName_ && !tray_->icon().isNull()) return;
  imageName_ = imageName;
  tray_->setIcon(loadIcon(resourceDir_, imageName));  // an unknown name leaves no image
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

void TrayIcon::renderInto(QMenu* qmenu, const Menu& model) {
  for (QAction* a : qmenu->actions()) {
    qmenu->removeAction(a);
    if (a->parent() == qmenu) a->deleteLater();
  }
  for (const MenuEntryPtr& entry : model.entries()) {
    if (entry->isSeparator()) {
      qmenu->addSeparator();
      continue;
    }
    QIcon icon = loadIcon(resourceDir_, entry->imageName());
    if (const MenuPtr& sub = entry->submenu()) {
      QMenu* child = submenuFor(sub);
      child->setTitle(actionText(entry->title()));
      child->setIcon(icon);
      child->setEnabled(entry->enabled());
      renderInto(child, *sub);
      QAction* a = child->menuAction();
      a->setEnabled(entry->enabled());
      qmenu->addAction(a);
      continue;
    }
    QAction* a = new QAction(icon, actionText(entry->title()), qmenu);
    a->setEnabled(entry->enabled());
    a->setCheckable(entry->checked());
    a->setChecked(entry->checked());
    a->setIconVisibleInMenu(!icon.isNull());
    std::weak_ptr<MenuEntry> weak = entry;
    connect(a, &QAction::triggered, this, [weak] {
      if (MenuEntryPtr e = weak.lock()) e->choose();
    });
    qmenu->addAction(a);
  }
}

}  // namespace zevo
