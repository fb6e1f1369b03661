/*
 * Prints the content last given to fill, title, message and both button labels, to standard error.
 */
#include "launcher/platform/headless_orientation_window.h"

#include <cstdio>

namespace zevo {

void HeadlessOrientationWindow::show() {
  std::fprintf(stderr, "[orientation] %s\n%s\n[%s] [%s]\n", content_.title.c_str(), content_.message.c_str(),
               content_.leftButton.c_str(), content_.rightButton.c_str());
}

}  // namespace zevo
