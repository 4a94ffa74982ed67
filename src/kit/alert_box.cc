#include "kit/alert_box.h"

#include <QApplication>
#include <QMessageBox>

#include "kit/application.h"
#include "kit/busy.h"
#include "kit/qt_text.h"

namespace rukal::kit {

void AlertBox::alert(const std::string& text, const std::string& title) {
  QMessageBox box(QMessageBox::Warning, toQt(title), toQt(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setObjectName("alert");
  box.setTextFormat(Qt::PlainText);  // the text as it stands, never read as markup
  box.setWindowModality(Qt::ApplicationModal);
  NormalPointer pointer;  // the box asks something in the middle of long work
  box.exec();
  rethrowPendingEnd();
}

}  // namespace rukal::kit
