// The kit's top-level window (TWindow): a caption bar with system menu, minimize
// and maximize boxes and a sizing border, text and background colours, and the
// kit's default placement, which shows when the user restores a maximized window.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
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
  // Maximize(): shows the window maximized. Where no window manager maximizes it, the
  // window takes the screen's available geometry itself.
  void Maximize();

  // Makes the control fill the client area from now on (the tile panel).
  void setClient(QWidget* control);
  QWidget* client() const { return client_; }

  // bMouseWheel: run with the key state, the signed turn amount and the pointer's
  // position for a wheel turned over the window.
  std::function<void(int keys, int delta, int x, int y)> bMouseWheel;

  // The colours it was made with, as Windows RGB values.
  uint32_t textColour() const { return text_; }
  uint32_t backColour() const { return back_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  uint32_t text_;
  uint32_t back_;
  QPointer<QWidget> client_;
};

}  // namespace rukal::kit
