// The screens the graph can be shown on, found in this order: a terminal that shows pictures (the
// kitty protocol, else sixel), a desktop window, any other terminal (in Unicode symbols). Each is
// a VGA screen of 16 colours, of 640 x 480 pixels, or fewer where a terminal's picture has less
// room; without any of them nothing is detected.
#pragma once

#include "graphics.h"

// The screen provider of the graphics library for the program's own display.
const ScreenProvider& display_screens();
