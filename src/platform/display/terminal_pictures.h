// The framebuffer as a terminal picture: the kitty graphics protocol (written by hand: RGB, zlib,
// base64, in chunks) or sixel (through libsixel, with the fixed EGA palette), and which of the two
// a terminal can show, judged from its answers to the probe.
#pragma once

#include <string>
#include <string_view>

#include "raster.h"

// The kitty protocol's escape sequences that show `frame` at the cursor, at its own size, without
// any reply from the terminal.
std::string kitty_picture(const Raster& frame);

// The sixel escape sequence that shows `frame` at the cursor, in the 16 EGA colours.
std::string sixel_picture(const Raster& frame);

// A picture's size in pixels.
struct PictureSize {
  int width;
  int height;
};

// The largest size of a `width` x `height` picture, of the same shape and never larger, that fits
// the whole cells of a terminal of `columns` x `rows` cells and `pixel_width` x `pixel_height` pixels
// (which may hold a border besides the cells), its last row left free so that the terminal does not
// scroll; the picture's own size when the terminal does not tell its size in pixels (0). At least
// 1 x 1.
PictureSize fitted_picture_size(int width, int height, int columns, int rows, int pixel_width, int pixel_height);

// `frame` made `width` x `height` pixels (no larger than it), no line or dot of ink lost.
Raster reduced_frame(const Raster& frame, int width, int height);

enum class TerminalGraphics { none, kitty, sixel };

// What the terminal can show, from its answers: `kitty_reply` the body of a kitty graphics reply
// ("i=31;OK"), empty when none came; `device_attributes` the parameters of its primary device
// attributes answer ("?62;c" less the final byte: "?62"), empty when none came.
TerminalGraphics terminal_graphics(std::string_view kitty_reply, std::string_view device_attributes);

// The probe: a kitty graphics query of one pixel, the request for the size of a character cell in
// pixels, then the device attributes request, which every terminal answers, so that its answer
// ends the wait.
inline constexpr std::string_view kTerminalProbe = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[c";
