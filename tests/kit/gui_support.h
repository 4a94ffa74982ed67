// Offscreen GUI support for the kit's and the shell's tests: the one application
// object of the test program, and a watcher that answers the modal boxes the code
// under test opens, recording what each one showed.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/application.h"
#include "kit/qt_text.h"

namespace rukal::test {

// The kit's application object, made on first use and kept for the whole test program.
inline kit::Application& guiApplication() {
  static int argc = 1;
  static char name[] = "kit_tests";
  static char* argv[] = {name, nullptr};
  static auto* app = new kit::Application(argc, argv);
  return *app;
}

// What one modal box showed.
struct ShownBox {
  std::string kind;   // "alert" or "error"
  std::string title;  // code page 437
  std::string text;   // the alert's text, or the error's message line
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::vector<std::string> buttons;  // alert: button texts; error: button object names
  std::vector<std::string> calls;    // error: the chain of calls as listed
  std::string cause;                 // error: the cause shown under the message line, if any
  const QWidget* parent = nullptr;   // the window that owns it
  bool applicationModal = false;
  bool plainText = false;  // the text is shown as it stands, never as markup
};

// Polls for the active modal box, records it and answers it: an alert with OK, an
// error dialog with the next button name of the script ("quit" when it is spent).
class ModalWatcher {
 public:
  explicit ModalWatcher(std::vector<std::string> errorAnswers = {}) : answers_(std::move(errorAnswers)) {
    guiApplication();
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(5);
  }

  std::vector<ShownBox> shown;
  // Run for every box before it is answered (to press the report button, say).
  std::function<void(QWidget*)> beforeAnswer;

 private:
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    ShownBox box;
    box.title = kit::fromQt(modal->windowTitle());
    box.applicationModal = modal->windowModality() == Qt::ApplicationModal;
    box.parent = modal->parentWidget();
    if (auto* message = qobject_cast<QMessageBox*>(modal)) {
      box.kind = "alert";
      box.text = kit::fromQt(message->text());
      box.icon = message->icon();
      box.plainText = message->textFormat() == Qt::PlainText;
      for (auto* b : message->buttons()) box.buttons.push_back(kit::fromQt(b->text()));
      shown.push_back(box);
      if (beforeAnswer) beforeAnswer(modal);
      message->accept();
      return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->objectName() == "errorDialog") {
      box.kind = "error";
      if (auto* label = dialog->findChild<QLabel*>("message")) {
        box.text = kit::fromQt(label->text());
        box.plainText = label->textFormat() == Qt::PlainText;
      }
      if (auto* cause = dialog->findChild<QLabel*>("cause")) box.cause = kit::fromQt(cause->text());
      if (auto* list = dialog->findChild<QListWidget*>("calls")) {
        for (int i = 0; i < list->count(); ++i) box.calls.push_back(kit::fromQt(list->item(i)->text()));
      }
      for (auto* b : dialog->findChildren<QPushButton*>()) box.buttons.push_back(b->objectName().toStdString());
      shown.push_back(box);
      if (beforeAnswer) beforeAnswer(modal);
      std::string answer = next_ < answers_.size() ? answers_[next_++] : "quit";
      if (answer == "close") {
        dialog->reject();
      } else if (auto* button = dialog->findChild<QPushButton*>(QString::fromStdString(answer))) {
        button->click();
      } else {
        dialog->reject();
      }
    }
  }

  std::vector<std::string> answers_;
  size_t next_ = 0;
  QTimer timer_;
};

}  // namespace rukal::test
