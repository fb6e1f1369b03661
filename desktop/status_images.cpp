/*
 * Collects a name's PNG files, keeps one picture per pixel size and serves them as a sorted list
 * or merged into one Qt icon. Both public functions answer from a static hash filled at the first
 * request, so a name without pictures is remembered as empty too. The icon is built from
 * imageSizes(), so a first request for an icon fills both hashes.
 */
#include "desktop/status_images.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPixmap>
#include <algorithm>

namespace zevo {
namespace {

constexpr int kSvgSize = 128;  // the SVG's picture for trays above the largest PNG

QStringList pngFiles(const QString& dir, const QString& name) {
  QStringList files;
  const QDir icons(dir + "/icons");
  for (const QString& sub : icons.entryList({"*x*"}, QDir::Dirs | QDir::NoDotAndDotDot))
    files << icons.filePath(sub + "/" + name + ".png");
  files << dir + "/" + name + ".png" << dir + "/" + name + "@2x.png";
  return files;
}

std::vector<QImage> readImageSizes(const QString& resourceDir, const std::string& name) {
  std::vector<QImage> images;
  for (const QString& file : pngFiles(resourceDir, QString::fromStdString(name))) {
    if (!QFileInfo::exists(file)) continue;
    QImage image(file);
    if (image.isNull()) continue;
    // Sizes are compared as decoded, not by folder name. The first picture of a size wins, so a 32
    // px file under icons/ comes before a 32 px "@2x" one.
    const bool known = std::any_of(images.begin(), images.end(),
                                   [&image](const QImage& i) { return i.size() == image.size(); });
    if (!known) images.push_back(image);
  }
  // The folders are listed by name, which would put 128x128 before 16x16.
  std::sort(images.begin(), images.end(), [](const QImage& a, const QImage& b) { return a.width() < b.width(); });
  return images;
}

QIcon readImageIcon(const QString& resourceDir, const std::string& name) {
  QIcon icon;
  for (const QImage& image : imageSizes(resourceDir, name)) icon.addPixmap(QPixmap::fromImage(image));
  // Without a PNG the SVG is not tried.
  if (icon.isNull()) return icon;
  QImageReader svg(resourceDir + "/icons/scalable/" + QString::fromStdString(name) + ".svg");
  if (svg.canRead()) {
    svg.setScaledSize({kSvgSize, kSvgSize});
    QImage big = svg.read();
    if (!big.isNull()) icon.addPixmap(QPixmap::fromImage(big));
  }
  return icon;
}

// What was read, by resource directory and name: the menus ask again at every
// rendering.
QString cacheKey(const QString& resourceDir, const std::string& name) {
  // The null character keeps the parts apart: "a" + "bc" and "ab" + "c" would otherwise share a
  // key.
  return resourceDir + QChar(0) + QString::fromStdString(name);
}

}  // namespace

std::vector<QImage> imageSizes(const QString& resourceDir, const std::string& name) {
  if (name.empty()) return {};
  static QHash<QString, std::vector<QImage>> read;
  const QString key = cacheKey(resourceDir, name);
  auto it = read.find(key);
  if (it == read.end()) it = read.insert(key, readImageSizes(resourceDir, name));
  return *it;
}

QIcon imageIcon(const QString& resourceDir, const std::string& name) {
  if (name.empty()) return {};
  static QHash<QString, QIcon> read;
  const QString key = cacheKey(resourceDir, name);
  auto it = read.find(key);
  if (it == read.end()) it = read.insert(key, readImageIcon(resourceDir, name));
  return *it;
}

}  // namespace zevo
