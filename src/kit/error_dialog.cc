#include "kit/error_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "kit/application.h"
#include "kit/busy.h"
#include "kit/qt_text.h"
#include "platform/desktop.h"
#include "platform/files.h"

namespace rukal::kit {
namespace {

// Dialog results beyond Accepted/Rejected, one per choice.
enum : int { kRetryResult = 2, kDefaultResult = 3 };

QPushButton* addButton(QDialog& dialog, QHBoxLayout* row, const char* text, const char* name) {
  auto* button = new QPushButton(QString::fromLatin1(text), &dialog);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  row->addWidget(button);
  return button;
}

}  // namespace

ErrorChoice ErrorDialog::handle(const RuntimeError& error, const std::vector<std::string>& calls) {
  QDialog dialog(QApplication::activeWindow());
  dialog.setObjectName("errorDialog");
  dialog.setWindowTitle(QString::fromLatin1(kErrorTitle));
  dialog.setWindowModality(Qt::ApplicationModal);

  auto* layout = new QVBoxLayout(&dialog);
  auto* message = new QLabel(toQt(error.messageLine()), &dialog);
  message->setObjectName("message");
  message->setTextFormat(Qt::PlainText);
  message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(message);
  // What was found, when the error knows it: the user reads why without the report.
  if (!error.detail.empty()) {
    auto* cause = new QLabel(toQt("Cause: " + error.detail), &dialog);
    cause->setObjectName("cause");
    cause->setTextFormat(Qt::PlainText);
    cause->setWordWrap(true);
    cause->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(cause);
  }
  layout->addWidget(new QLabel(QStringLiteral("Stack calls:"), &dialog));
  auto* chain = new QListWidget(&dialog);
  chain->setObjectName("calls");
  for (const auto& call : calls) chain->addItem(toQt("Called from: " + call));
  layout->addWidget(chain);

  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  if (error.canRetry) {
    QObject::connect(addButton(dialog, row, kRetryText, "retry"), &QPushButton::clicked, &dialog,
                     [&dialog] { dialog.done(kRetryResult); });
  }
  QPushButton* quit = addButton(dialog, row, kQuitText, "quit");
  QObject::connect(quit, &QPushButton::clicked, &dialog, &QDialog::reject);
  if (error.canDefault) {
    QObject::connect(addButton(dialog, row, kDefaultText, "default"), &QPushButton::clicked, &dialog,
                     [&dialog] { dialog.done(kDefaultResult); });
  }
  // The report stays on disk; the desktop opens it beside the dialog.
  QObject::connect(addButton(dialog, row, kReportText, "report"), &QPushButton::clicked, &dialog,
                   [] { desktop().open(joinPath(currentFolder(), "error.log")); });
  quit->setFocus();

  NormalPointer pointer;  // the box asks something in the middle of long work
  int result = dialog.exec();
  rethrowPendingEnd();
  switch (result) {
    case kRetryResult: return ErrorChoice::Retry;
    case kDefaultResult: return ErrorChoice::Default;
    default: return ErrorChoice::Quit;  // Quit, Esc and the close box
  }
}

}  // namespace rukal::kit
