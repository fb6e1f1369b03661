#pragma once
// TrayIcon: the Qt front end's status item: a QSystemTrayIcon whose QMenu is
// rendered from the launcher's menu tree (submenus, check marks, disabled entries,
// separators, images). Changes of the tree are rendered on the next turn of the
// event loop, also while the menu is open: each model menu keeps its one QMenu and
// each entry its one QAction, and a render only updates, inserts and removes what
// changed, so an open menu or submenu stays open (Qt closes a menu that is emptied,
// even for a moment). After an entry is chosen its check mark is the model's
// again at once, whatever the entry's action did. Titles are plain text: "&"
// shows as "&", never as a keyboard accelerator.
//
// Requires: a QApplication; main thread only. Images are PNG files named
// "<image name>.png" in the resource directory given at construction.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>

#include "launcher/platform/status_item.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace zevo {

class TrayIcon : public QObject, public StatusItem {
 public:
  explicit TrayIcon(QString resourceDir);
  ~TrayIcon() override;

  bool create() override;
  void setMenu(MenuPtr menu, std::function<void()> willOpen) override;
  void setImage(const std::string& imageName) override;

  // Renders the tree now (normally done on the next turn after a change).
  void renderNow();
  QMenu* menu() const { return menu_.get(); }
  const std::string& imageName() const { return imageName_; }

  // An entry title as a Qt action text: "&" doubled, tabs as blanks.
  static QString actionText(const std::string& title);

 private:
  void scheduleRender();
  void renderInto(QMenu* qmenu, const Menu& model);
  QMenu* submenuFor(const MenuPtr& model);
  QAction* actionFor(QMenu* qmenu, const MenuEntryPtr& entry);

  QString resourceDir_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QMenu> menu_;
  MenuPtr model_;
  std::function<void()> willOpen_;
  std::map<const Menu*, std::pair<std::weak_ptr<Menu>, QPointer<QMenu>>> submenus_;
  // The action of each plain entry (and separator) in the QMenu that shows it.
  std::map<std::pair<const QMenu*, const MenuEntry*>, std::pair<std::weak_ptr<MenuEntry>, QPointer<QAction>>>
      actions_;
  bool renderPending_ = false;
  std::string imageName_;
};

}  // namespace zevo
