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

// The whole factor by which a picture of `width` x `height` pixels is made smaller to fit a
// terminal of `columns` x `rows` cells and `pixel_width` x `pixel_height` pixels, its last row
// left free so that the terminal does not scroll; 1 when it fits or when the terminal does not
// tell its size in pixels.
int picture_reduction(int width, int height, int columns, int rows, int pixel_width, int pixel_height);

// `frame` made `factor` times smaller, no line or dot of ink lost.
Raster reduced_frame(const Raster& frame, int factor);

enum class TerminalGraphics { none, kitty, sixel };

// What the terminal can show, from its answers: `kitty_reply` the body of a kitty graphics reply
// ("i=31;OK"), empty when none came; `device_attributes` the parameters of its primary device
// attributes answer ("?62;c" less the final byte: "?62"), empty when none came.
TerminalGraphics terminal_graphics(std::string_view kitty_reply, std::string_view device_attributes);

// The probe: a kitty graphics query of one pixel, then the device attributes request, which every
// terminal answers, so that its answer ends the wait.
inline constexpr std::string_view kTerminalProbe = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";
