/*
 * Stands in for a tray icon by logging to standard error: it keeps the menu it is given and logs
 * an icon name only when it differs from the last one.
 */
#include "launcher/platform/headless_status_item.h"

#include <cstdio>

namespace zevo {

bool HeadlessStatusItem::create() {
  std::fprintf(stderr, "[status item] created\n");
  return true;
}

void HeadlessStatusItem::setMenu(MenuPtr menu, std::function<void()>) { menu_ = std::move(menu); }

void HeadlessStatusItem::setImage(const std::string& imageName) {
  if (imageName == image_) return;
  image_ = imageName;
  std::fprintf(stderr, "[status item] icon \"%s\"\n", imageName.c_str());
}

}  // namespace zevo
