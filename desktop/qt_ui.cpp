#include "desktop/qt_ui.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace zevo {
namespace {

// Passing the size keeps text after an embedded zero byte, which a plain C string would lose.
QString q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A window of its own (not a menu, tooltip or other popup) that is shown.
bool isShownWindow(const QWidget* w) {
  // The type is compared for equality because popup and tooltip types share flag bits with
  // Qt::Window.
  const Qt::WindowType type = w->windowType();
  return w->isVisible() && (type == Qt::Window || type == Qt::Dialog);
}

}  // namespace

QtUi::QtUi(std::function<void()> quit) : logWindow_(std::make_unique<QWidget>()), quit_(std::move(quit)) {
  logWindow_->setWindowTitle(QStringLiteral("ZEVO Launcher Log"));
  logWindow_->resize(720, 420);
  auto* layout = new QVBoxLayout(logWindow_.get());
  logView_ = new QPlainTextEdit(logWindow_.get());
  logView_->setReadOnly(true);
  logView_->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(logView_);
  auto* buttons = new QHBoxLayout();
  auto* copy = new QPushButton(QStringLiteral("Copy to Clipboard"), logWindow_.get());
  auto* clear = new QPushButton(QStringLiteral("Clear Log"), logWindow_.get());
  auto* close = new QPushButton(QStringLiteral("Close"), logWindow_.get());
  buttons->addStretch();
  buttons->addWidget(copy);
  buttons->addWidget(clear);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  // Closing needs no window decoration: the Close button, or Escape anywhere in the window.
  QObject::connect(close, &QPushButton::clicked, logWindow_.get(), &QWidget::close);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), logWindow_.get());
  escape->setContext(Qt::WindowShortcut);
  QObject::connect(escape, &QShortcut::activated, logWindow_.get(), &QWidget::close);
  QObject::connect(copy, &QPushButton::clicked, [this] {
    if (logActions_.copyToClipboard) logActions_.copyToClipboard();
  });
  QObject::connect(clear, &QPushButton::clicked, [this] {
    if (logActions_.clearLog) logActions_.clearLog();
  });
}

QtUi::~QtUi() = default;

// Runs `box` modally unless the launcher is ending; a box still open when it is
// asked to end is closed at once (see requestQuit()).
bool QtUi::runBox(QMessageBox& box) {
  if (quitting_) return false;
  openBoxes_.emplace_back(&box);
  box.exec();
  std::erase_if(openBoxes_, [&box](const QPointer<QMessageBox>& b) { return !b || b == &box; });
  return !quitting_;
}

void QtUi::MsgBox(const std::string& text) {
  QMessageBox box;
  box.setWindowTitle(QStringLiteral("ZEVO"));
  box.setTextFormat(Qt::PlainText);
  box.setText(q(text));
  box.setInformativeText(QString());
  // Our own "OK", like the confirmation's buttons, not the platform theme's title.
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  runBox(box);
}

bool QtUi::confirm(const std::string& message) {
  QMessageBox box;
  box.setWindowTitle(QStringLiteral("ZEVO"));
  box.setTextFormat(Qt::PlainText);
  box.setText(q(message));
  box.setInformativeText(QString());
  QPushButton* no = box.addButton(QStringLiteral("No"), QMessageBox::RejectRole);
  QPushButton* yes = box.addButton(QStringLiteral("Yes"), QMessageBox::AcceptRole);
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  return runBox(box) && box.clickedButton() == yes;
}

void QtUi::setLogWindowActions(LogWindowActions actions) { logActions_ = std::move(actions); }

void QtUi::setLogWindowText(const std::string& text) {
  logView_->setPlainText(q(text));
  // Replacing the text puts the cursor at the start; moving it to the end shows the newest lines.
  logView_->moveCursor(QTextCursor::End);
}

void QtUi::appendLogWindowText(const std::string& text) {
  // Inserting at the end costs the new line only, not the whole text again.
  QTextCursor cursor(logView_->document());
  cursor.movePosition(QTextCursor::End);
  // Inserted exactly as given: the caller supplies the line break.
  cursor.insertText(q(text));
  QScrollBar* bar = logView_->verticalScrollBar();
  // The maximum is read after the insertion, since the new text may have raised it.
  bar->setValue(bar->maximum());
}

void QtUi::showLogWindow() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    logWindow_->move(area.center() - logWindow_->rect().center());
  }
  logWindow_->show();
  logWindow_->raise();
  logWindow_->activateWindow();
}

void QtUi::setClipboardText(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  // Set as plain text, so characters such as & and < are not escaped or read as markup.
  clipboard->setText(q(text));
}

bool QtUi::openUrl(const std::string& url) { return QDesktopServices::openUrl(QUrl(q(url))); }

// A second call before showApp() adds only windows shown in between; those already hidden are
// skipped and stay on the list.
bool QtUi::hideApp() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!isShownWindow(w) || w->isModal()) continue;
    // Recorded as a QPointer, which turns null if the window is destroyed while hidden, so
    // showApp() can skip it.
    hiddenByHideApp_.emplace_back(w);
    w->hide();
  }
  return true;
}

bool QtUi::showApp() {
  for (const QPointer<QWidget>& w : hiddenByHideApp_)
    if (w) w->show();
  // Emptied so that a later showApp() does not bring back a window that has been closed since.
  hiddenByHideApp_.clear();
  // Runs after the hidden windows are back, so they are raised too, along with windows that were
  // never hidden.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!isShownWindow(w)) continue;
    w->raise();
    w->activateWindow();
  }
  return true;
}

void QtUi::requestQuit() {
  // A box's nested event loop would hold the main loop until answered: every open
  // box is closed unanswered (innermost first), and no new one opens from here on.
  quitting_ = true;
  for (auto it = openBoxes_.rbegin(); it != openBoxes_.rend(); ++it)
    if (*it) (*it)->done(QMessageBox::Cancel);
  if (quit_) quit_();
}

}  // namespace zevo
