#include "kit/screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace rukal::kit {

QSize screenSize() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().size() : QSize(800, 600);
}

QSize fullScreenClient() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry().size() : QSize(800, 600);
}

}  // namespace rukal::kit
