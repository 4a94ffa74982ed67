#include "shell/picker.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <functional>

#include "data/table/work_areas.h"
#include "kit/application.h"
#include "kit/browse.h"
#include "kit/colour.h"
#include "kit/font.h"
#include "kit/image_file.h"
#include "kit/qt_text.h"
#include "kit/say.h"
#include "kit/screen.h"
#include "runtime/error.h"
#include "shell/rukal.h"

namespace rukal {
namespace {

// The picture (TImage): shown at its own size, at most the dialog's, and acting on the
// press of the left button.
class PressImage : public QLabel {
 public:
  PressImage(QWidget* parent, const QImage& image, std::function<void()> action)
      : QLabel(parent), action_(std::move(action)) {
    QSize size = image.size().boundedTo(parent->size());
    setPixmap(QPixmap::fromImage(image.copy(0, 0, size.width(), size.height())));
    setGeometry(240, 320, size.width(), size.height());
    setObjectName("pickerImage");
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    std::function<void()> action = action_;
    kit::runAction(action);
  }

 private:
  std::function<void()> action_;
};

// The folder of the company list's current record.
std::string highlightedFolder() {
  Value via = aliasFieldGet("emp", "VIA");
  return isText(via) ? std::get<std::string>(via) : std::string();
}

}  // namespace

void SELCOMPANY(CompanyLabelPort* panel) {
  CallFrame frame("SELCOMPANY");
  QFont titleFont = shell().pickerTitleFont.value_or(kit::makeFont("Segoe UI Light", 60, true));
  QFont listFont = shell().pickerListFont.value_or(kit::makeFont("Segoe UI Light", 30, true));

  // The dialog: no caption, border or system menu, from the screen's top left corner
  // to 100 pixels past the bottom of the work area; owned by the main window.
  QWidget* owner = QApplication::activeWindow();
  if (!owner) owner = shell().mainWindow;
  QDialog dialog(owner, Qt::Dialog | Qt::FramelessWindowHint);
  dialog.setObjectName("companyPicker");
  dialog.setModal(true);
  QSize client = kit::fullScreenClient();
  dialog.setGeometry(0, 0, client.width(), client.height() + 100);
  QPalette colours = dialog.palette();
  colours.setColor(QPalette::Window, kit::fromColorRef(kPickerBackColour));
  colours.setColor(QPalette::WindowText, kit::fromColorRef(kPickerTextColour));
  dialog.setPalette(colours);
  dialog.setAutoFillBackground(true);

  auto pick = [&dialog, panel] {
    RUTAFILES(highlightedFolder(), panel);
    dialog.accept();
  };

  kit::SaySpec title;
  title.text = kPickerTitle;
  title.font = titleFont;
  title.rect = QRect(69, 39, QFontMetrics(titleFont).horizontalAdvance(kit::toQt(kPickerTitle)) + 4, 60);
  title.textColour = kPickerTextColour;
  title.backColour = 16777215;
  title.transparent = true;
  auto* titleLabel = new kit::Say(&dialog, title);
  titleLabel->setObjectName("pickerTitle");

  QImage image = kit::loadImageFile(kPickerImage);
  if (!image.isNull()) new PressImage(&dialog, image, pick);

  auto* browse = new kit::Browse(&dialog, QRect(56, 98, 496, 200), new kit::TableModel("emp"), listFont);
  browse->setObjectName("pickerBrowse");
  browse->setRecordSelector(false);
  browse->setScrollBars(false, false);
  browse->rowColours = [](int position) {
    return kit::ColourPair{0, position % 2 == 1 ? kOddRowColour : kEvenRowColour};
  };
  browse->selectedFocused = {16777215, kFocusedHighlight};
  browse->selected = {16777215, kUnfocusedHighlight};
  browse->setControlColours(16777215, kEvenRowColour);
  browse->bKeyDown = [&pick](int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) pick();
  };
  browse->highlightCurrent();
  browse->setFocus();

  dialog.exec();
  kit::rethrowPendingEnd();
}

}  // namespace rukal
