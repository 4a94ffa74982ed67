// The screen's measures that the panels and the picker are laid out on, and whether a
// window manager places the windows.
#pragma once

#include <QSize>

namespace rukal::kit {

// The whole primary screen, in pixels.
QSize screenSize();

// What a full-screen window's client area gets: the screen less the desktop's own
// bars (SCREENWIDTH, SCREENHEIGHT).
QSize fullScreenClient();

// False on an X server where no window manager runs (none has announced itself as the
// desktop's: Xvfb alone, say), where nobody maximizes a window but the program itself;
// true everywhere else.
bool windowManagerRunning();

}  // namespace rukal::kit
