// How the graph's framebuffer reaches the screen: one presenter per kind of display (a terminal
// with the kitty or sixel picture protocol, a desktop window, a terminal drawn in Unicode symbols).
// The framebuffer is the VGA screen in the 16 EGA colours, of 640 x 480 pixels unless the display
// has less room for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "device.h"
#include "key_decoder.h"
#include "palette.h"
#include "raster.h"
#include "terminal_pictures.h"

// A text on the screen as it stands there now (a text painted over by a later bar is gone): the
// box it covers, what it says (code page 437), its colour, and whether a stroked font drew it.
using ScreenText = DrawnText;

// The screen's drawing taken apart, for a display that writes its texts as terminal text: the
// framebuffer without the texts, the pixels that only patterned lines drew there (the dotted
// grid: 1, else 0), and the texts.
struct ScreenLayers {
  Raster graphics{0, 0};
  Raster patterned{0, 0};
  std::vector<ScreenText> texts;

  ScreenLayers() = default;
  ScreenLayers(int width, int height) : graphics(width, height), patterned(width, height) {}

  // A primitive other than a text's glyphs; a bar that covers a text's whole box paints it over.
  void draw(const Primitive& primitive) {
    graphics.draw(primitive);
    const auto* segment = std::get_if<Segment>(&primitive);
    Primitive mark = primitive;
    std::visit([&](auto& shape) { shape.colour = segment && segment->pattern != 0xFFFF ? 1 : 0; }, mark);
    patterned.draw(mark);
    if (const auto* bar = std::get_if<Bar>(&primitive)) {
      std::erase_if(texts, [&](const ScreenText& text) {
        return bar->left <= text.left && bar->top <= text.top && bar->right >= text.left + text.width - 1 &&
               bar->bottom >= text.top + text.height - 1;
      });
    }
  }
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Shows the graphics screen: the terminal's alternate screen, or the window. False when it cannot.
  virtual bool enter() = 0;
  // The size the screen's graph is to be drawn for now: 640 x 480, or less where a terminal's picture
  // has less room.
  virtual PictureSize screen_size() { return {kScreenWidth, kScreenHeight}; }
  // Shows the framebuffer, or its layers, as they are now.
  virtual void present(const Raster& frame, const ScreenLayers& layers) = 0;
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
