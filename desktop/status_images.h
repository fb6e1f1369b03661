#pragma once
// The launcher's images by resource name, at every size its bundle holds: the
// resource directory's "<name>.png" (16 px) and "<name>@2x.png" (32 px), the
// status icons' icons/<N>x<N>/<name>.png (16 to 64 px) and their SVG
// icons/scalable/<name>.svg, which (where Qt reads SVG) gives the Qt icon a sharp
// picture above 64 px too.
//
// Each name is read once (the menus ask at every rendering); files that change
// later are not read again.
// Requires: a QGuiApplication; the GUI thread only.

#include <QIcon>
#include <QImage>
#include <QString>
#include <string>
#include <vector>

namespace zevo {

// The PNG pictures of `name`, one per size, smallest first; empty when the
// resources have no image of that name (or for an empty name).
std::vector<QImage> imageSizes(const QString& resourceDir, const std::string& name);

// The icon of `name` with every size above (and the SVG's where it can be read);
// a null icon when there is none.
QIcon imageIcon(const QString& resourceDir, const std::string& name);

}  // namespace zevo
