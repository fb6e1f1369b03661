#pragma once
// StatusItem: the front end's status (tray) item. It shows one image, opens the
// menu tree it was given, renders that tree (submenus, check marks, disabled
// entries, separators, images; titles as plain text) and keeps an open menu in
// step with the tree's changes.
//
// Promises: `menuWillOpen` is called before the menu is shown; a picked entry's
// MenuEntry::choose() is called on the main thread.
// Requires: main thread only; the menu tree outlives the item or is replaced first.

#include <functional>
#include <string>

#include "launcher/menu/model/menu_model.h"

namespace zevo {

class StatusItem {
 public:
  virtual ~StatusItem() = default;

  // Creates the item (variable length, highlighted while its menu is open).
  // False when the desktop has no place for it (no system tray); the caller logs
  // that and runs on without it.
  virtual bool create() = 0;
  // Attaches the menu; `willOpen` runs each time the menu is about to open.
  virtual void setMenu(MenuPtr menu, std::function<void()> willOpen) = 0;
  // Shows the image with this resource name; an unknown name shows no image.
  virtual void setImage(const std::string& imageName) = 0;
  // The item's tool tip: a title and, below it, the state.
  virtual void setToolTip(const std::string& title, const std::string& text) {
    (void)title;
    (void)text;
  }
  // `shown` runs each time the item comes to be shown on a tray that was not there
  // at create() (a panel started later, or one that went away and came back).
  virtual void setShownListener(std::function<void()> shown) { (void)shown; }
};

}  // namespace zevo
