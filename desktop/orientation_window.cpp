/*
 * Builds the orientation prompt's widgets once, then reuses them: fill() replaces the contents,
 * and show() sizes the window to them and centres it. Clicks go to whichever callbacks
 * setActions() stored last, because the button handlers look them up at click time. The window
 * owns every widget placed in its layouts, so the label and button members are plain pointers that
 * end with it.
 */
#include "desktop/orientation_window.h"

#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "desktop/tray_icon.h"

namespace zevo {

QtOrientationWindow::QtOrientationWindow(QString resourceDir)
    : resourceDir_(std::move(resourceDir)), window_(std::make_unique<QWidget>()) {
  window_->setWindowTitle("ZEVO Orientation");
  // Lets the prompt appear while the user goes on typing in another application.
  window_->setAttribute(Qt::WA_ShowWithoutActivating, true);
  auto* layout = new QHBoxLayout(window_.get());
  picture_ = new QLabel;
  picture_->setFixedSize(128, 128);
  picture_->setAlignment(Qt::AlignCenter);
  layout->addWidget(picture_, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  title_ = new QLabel;
  title_->setTextFormat(Qt::PlainText);
  QFont bold = title_->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  title_->setFont(bold);
  message_ = new QLabel;
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  message_->setMinimumWidth(380);
  column->addWidget(title_);
  column->addWidget(message_, 1);
  auto* buttons = new QHBoxLayout;
  left_ = new QPushButton;
  right_ = new QPushButton;
  buttons->addStretch(1);
  buttons->addWidget(left_);
  buttons->addWidget(right_);
  column->addLayout(buttons);
  layout->addLayout(column, 1);
  // Until setActions() has been called the callback is empty, and calling an empty std::function
  // would throw.
  QObject::connect(left_, &QPushButton::clicked, [this] {
    if (leftClicked_) leftClicked_();
  });
  QObject::connect(right_, &QPushButton::clicked, [this] {
    if (rightClicked_) rightClicked_();
  });
}

QtOrientationWindow::~QtOrientationWindow() = default;

void QtOrientationWindow::setActions(std::function<void()> leftClicked, std::function<void()> rightClicked) {
  leftClicked_ = std::move(leftClicked);
  rightClicked_ = std::move(rightClicked);
}

void QtOrientationWindow::fill(const Content& content) {
  title_->setText(QString::fromStdString(content.title));
  message_->setText(QString::fromStdString(content.message));
  left_->setText(TrayIcon::actionText(content.leftButton));
  right_->setText(TrayIcon::actionText(content.rightButton));
  QString path = resourceDir_ + "/" + QString::fromStdString(content.pictureName) + ".png";
  QPixmap pixmap;
  // With no such file the pixmap stays null and the label is cleared below, so a picture from an
  // earlier fill() does not linger.
  if (QFileInfo::exists(path)) pixmap.load(path);
  // Keeps the proportions inside the 128 by 128 label: a 256 by 128 picture becomes 128 by 64.
  picture_->setPixmap(pixmap.isNull() ? QPixmap() : pixmap.scaled(picture_->size(), Qt::KeepAspectRatio,
                                                                   Qt::SmoothTransformation));
}

void QtOrientationWindow::show() {
  // Must come before the centring, which uses the window's size, and new texts may have changed
  // that.
  window_->adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    // On a 1920 by 1080 area at 0,0 a 500 by 200 window goes to 959-249, 539-99, that is 710,440.
    window_->move(area.center() - window_->rect().center());
  }
  window_->show();
  window_->raise();  // in front, without activating the launcher over other applications
}

void QtOrientationWindow::hide() { window_->hide(); }

}  // namespace zevo
