// The screen's measures that the panels and the picker are laid out on.
#pragma once

#include <QSize>

namespace rukal::kit {

// The whole primary screen, in pixels.
QSize screenSize();

// What a full-screen window's client area gets: the screen less the desktop's own
// bars (SCREENWIDTH, SCREENHEIGHT).
QSize fullScreenClient();

}  // namespace rukal::kit
