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

  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// The smallest screen the graph's layout serves (the CGA's), and the VGA screen.
inline constexpr int kSmallestScreenWidth = 320, kSmallestScreenHeight = 200;
inline constexpr int kScreenWidth = 640, kScreenHeight = 480;

// The pixels a terminal of `columns` x `rows` cells and `pixel_width` x `pixel_height` pixels (which
// may hold a border besides the cells) has for a picture: its whole cells less the last row, left
// free so that the terminal does not scroll; 0 x 0 when it does not tell its size in pixels.
PictureSize picture_room(int columns, int rows, int pixel_width, int pixel_height);

// The screen a graph is drawn for in `room`: the room's own size, up to 640 x 480 each way, so
// that every text is drawn whole in its font and no picture is ever made smaller by dropping
// pixels; nothing (0 x 0) when the room is too small for the screen's texts, which the symbols
// picture then shows; 640 x 480 in a room that is unknown or holds it.
PictureSize screen_for_room(PictureSize room);

// The largest whole factor `frame` can be enlarged by and still fit `room` (1 for an unknown
// room); 0 when it does not fit even as it is.
int enlargement_in_room(const Raster& frame, PictureSize room);

// `frame` with every pixel made `scale` x `scale` pixels.
Raster enlarged_frame(const Raster& frame, int scale);

enum class TerminalGraphics { none, kitty, sixel };

// What the terminal can show, from its answers: `kitty_reply` the body of a kitty graphics reply
// ("i=31;OK"), empty when none came; `device_attributes` the parameters of its primary device
// attributes answer ("?62;c" less the final byte: "?62"), empty when none came.
TerminalGraphics terminal_graphics(std::string_view kitty_reply, std::string_view device_attributes);

// The probe: a kitty graphics query of one pixel, the request for the size of a character cell in
// pixels, the request for the largest sixel picture the terminal shows (xterm shows none wider or
// taller than its maxGraphicSize; its "current" size is only its window's as it opened), then the device attributes request, which every terminal
// answers, so that its answer ends the wait.
inline constexpr std::string_view kTerminalProbe =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[?2;4;0S\x1b[c";
