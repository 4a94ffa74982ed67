// The kit's button bar (TBar) and its picture buttons (TBtnBmp): a bar docked across
// the top of a window, its buttons side by side from the left, each a picture above a
// prompt, with a tooltip (a title over the text beside the information icon). A button
// acts when the left button is released over it; a click while its action still runs
// (a report's preview is open, say) is ignored.
#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

class QLabel;

namespace rukal::kit {

// A button's tooltip: a plain rectangle, at most 300 pixels wide, with the title in
// bold beside the information icon above the text when there is a title, else the
// text alone.
class TipWindow : public QFrame {
  Q_OBJECT

 public:
  TipWindow(QWidget* owner, const QString& title, const QString& text);
  ~TipWindow() override;

  const QLabel* icon() const { return icon_; }
  const QLabel* title() const { return title_; }
  const QLabel* text() const { return text_; }

 private:
  QLabel* icon_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* text_ = nullptr;
};

class BtnBmp : public QAbstractButton {
  Q_OBJECT

 public:
  // A button on the bar; texts in code page 437, the picture by its resource name
  // (none found: the prompt alone). An empty tooltip title gives the text alone.
  BtnBmp(QWidget* bar, const std::string& pictureName, const std::string& prompt, const std::string& tipTitle,
         const std::string& tipText, std::function<void()> action);
  ~BtnBmp() override;

  // The picture as drawn, its top-left pixel's colour made transparent (null when none).
  const QImage& picture() const { return picture_; }
  // True while the button's action runs.
  bool busy() const { return busy_; }
  // Runs the action as a click does (ignored while it runs already).
  void act();

  QSize sizeHint() const override;
  // The tooltip while it is shown, else null.
  TipWindow* tip() const;

 protected:
  // The tooltip shows where the mouse rests; it goes when the mouse leaves or presses.
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void hideTip();

  std::string tipTitle_;
  std::string tipText_;
  QPointer<TipWindow> tip_;
  QImage picture_;
  std::function<void()> action_;
  bool busy_ = false;
};

class Bar : public QWidget {
  Q_OBJECT

 public:
  // A bar of buttons of the given size across the top of the window, as high as its buttons.
  Bar(QWidget* window, int buttonWidth, int buttonHeight);
  ~Bar() override;

  // Adds a button at the right of the last one.
  BtnBmp* addButton(const std::string& pictureName, const std::string& prompt, const std::string& tipTitle,
                    const std::string& tipText, std::function<void()> action);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int buttonWidth_;
  int buttonHeight_;
  int buttons_ = 0;
};

}  // namespace rukal::kit
