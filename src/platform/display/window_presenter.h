// The framebuffer in a desktop window (SDL2), scaled by a whole factor to fit the desktop, with
// the keys typed into it.
#pragma once

#include <memory>

#include "presenter.h"

// A presenter for a window on the desktop that DISPLAY or WAYLAND_DISPLAY names, or nullptr when
// neither is set and answers, the window's library cannot be loaded, or no window can be opened
// there. Only the desktop's own video drivers are tried, so that no invisible off-screen window is
// ever taken for a display.
std::unique_ptr<Presenter> open_window_presenter();
