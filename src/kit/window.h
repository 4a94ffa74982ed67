// The kit's top-level window (TWindow): a caption bar with system menu, minimize
// and maximize boxes and a sizing border, text and background colours, and the
// kit's default placement, which shows when the user restores a maximized window.
#pragma once

#include <QRect>
#include <QWidget>
#include <cstdint>
#include <string>

namespace rukal::kit {

// The placement a window gets when none is asked for: left 16, top 32, 545 by 289.
inline const QRect kDefaultPlacement(16, 32, 545, 289);

class Window : public QWidget {
  Q_OBJECT

 public:
  // A window without parent; texts in code page 437 (an empty title leaves the
  // caption blank), colours as Windows RGB values.
  Window(const std::string& title, uint32_t textColour, uint32_t backColour);
  ~Window() override;

  // End(): closes the window, which destroys it; nothing asks first.
  void End();

  // The colours it was made with, as Windows RGB values.
  uint32_t textColour() const { return text_; }
  uint32_t backColour() const { return back_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  uint32_t text_;
  uint32_t back_;
};

}  // namespace rukal::kit
