// How the graph's framebuffer reaches the screen: one presenter per kind of display (a terminal
// with the kitty or sixel picture protocol, a desktop window, a terminal drawn in Unicode symbols).
// The framebuffer is the VGA screen of 640 x 480 pixels in the 16 EGA colours.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "key_decoder.h"
#include "palette.h"
#include "raster.h"

// A text written into the framebuffer in the 8 x 8 bitmap font, as it stands there now (a text
// painted over by a later bar is gone): where its top left corner is, its magnification, the
// text (code page 437) and its colour.
struct ScreenText {
  int x, y;
  int magnification;
  std::string text;
  int colour;
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Shows the graphics screen: the terminal's alternate screen, or the window. False when it cannot.
  virtual bool enter() = 0;
  // Shows the framebuffer and its texts as they are now.
  virtual void present(const Raster& frame, std::span<const ScreenText> texts) = 0;
  // Back to text mode: the terminal's normal screen with the dialogue as it was, or no window.
  virtual void leave() = 0;
  // Shows the graphics screen again after the terminal's window changed its size, or after the
  // program was continued from a stop that left it (`screen_was_left`); true when the picture is
  // then to be presented again. A window needs nothing.
  virtual bool restore_screen(bool screen_was_left) {
    static_cast<void>(screen_was_left);
    return false;
  }
  // A key typed into the display itself (a window), waiting at most `timeout_ms` (0: only look);
  // none when there is none. Terminal presenters have none: their keys come on standard input.
  virtual std::optional<console::Key> poll_key(int timeout_ms) {
    static_cast<void>(timeout_ms);
    return std::nullopt;
  }
  // True while the display can still give keys of its own (an open window).
  virtual bool gives_keys() const { return false; }
};
