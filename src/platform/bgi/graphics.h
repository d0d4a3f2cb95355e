// The graphics interface through which the program draws, on the screen and on printers, with the
// published BGI names, constants and rules: device pixels, origin top left, y down; moveto,
// moverel and lineto move the current position, line and outtextxy do not.
#pragma once

#include <functional>

#include <memory>
#include <string>
#include <vector>

#include "primitives.h"

class GraphicsDevice;

// Results of graphresult, and the codes grapherrormsg explains.
enum graphics_errors {
  grOk = 0,
  grNoInitGraph = -1,
  grNotDetected = -2,
  grFileNotFound = -3,
  grInvalidDriver = -4,
  grNoLoadMem = -5,
  grNoScanMem = -6,
  grNoFloodMem = -7,
  grFontNotFound = -8,
  grNoFontMem = -9,
  grInvalidMode = -10,
  grError = -11,
  grIOerror = -12,
  grInvalidFont = -13,
  grInvalidFontNum = -14,
};

// Drivers and modes.
enum graphics_drivers { DETECT = 0, CGA = 1, EGA = 3, HERCMONO = 7, VGA = 9 };
enum graphics_modes {
  CGAC0 = 0, CGAC1 = 1, CGAC2 = 2, CGAC3 = 3, CGAHI = 4,
  EGALO = 0, EGAHI = 1,
  VGALO = 0, VGAMED = 1, VGAHI = 2,
  HERCMONOHI = 0,
};

enum line_styles { SOLID_LINE = 0, DOTTED_LINE = 1, CENTER_LINE = 2, DASHED_LINE = 3, USERBIT_LINE = 4 };
enum line_widths { NORM_WIDTH = 1, THICK_WIDTH = 3 };
enum font_names { DEFAULT_FONT = 0, TRIPLEX_FONT = 1, SMALL_FONT = 2, SANS_SERIF_FONT = 3 };
enum text_directions { HORIZ_DIR = 0, VERT_DIR = 1 };
enum text_justification { LEFT_TEXT = 0, CENTER_TEXT = 1, RIGHT_TEXT = 2, BOTTOM_TEXT = 0, TOP_TEXT = 2 };
enum fill_patterns { EMPTY_FILL = 0, SOLID_FILL = 1 };
enum colours {
  BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHTGRAY,
  DARKGRAY, LIGHTBLUE, LIGHTGREEN, LIGHTCYAN, LIGHTRED, LIGHTMAGENTA, YELLOW, WHITE,
};

struct textsettingstype {
  int font;
  int direction;
  int charsize;
  int horiz;
  int vert;
};

// The screen driver images held in the program, for registerfarbgidriver.
extern const unsigned char CGA_driver_far[];
extern const unsigned char EGAVGA_driver_far[];
extern const unsigned char Herc_driver_far[];
// The stroked font images held in the program, for registerfarbgifont.
extern const unsigned char triplex_font_far[];
extern const unsigned char small_font_far[];
extern const unsigned char sansserif_font_far[];

// --- Set-up ---
// Registers a driver image; its driver number (>= 0), or a graphics error code. A printer driver
// image (text that begins "RIZE printer driver\n" and names its driver on a "driver NAME" line)
// is installed as that user driver, and initgraph hands the image to the loader instead of a file.
int registerfarbgidriver(const void* driver);
int registerbgidriver(const void* driver);
// Registers a font image; its font number (>= 0), or a graphics error code.
int registerfarbgifont(const void* font);
// A driver number for the driver file `name` (without ".BGI"), loaded by initgraph from its path.
int installuserdriver(const char* name, int (*detect)());
void detectgraph(int* driver, int* mode);
void initgraph(int* driver, int* mode, const char* path);
// The last graphics result; reading it sets it back to grOk.
int graphresult();
const char* grapherrormsg(int code);
// Closes the open graphics device and returns the screen to text mode; a printer device produces
// its output.
void closegraph();
// Returns the screen to its text mode, whether or not a screen device is still open.
void restorecrtmode();

// The byte in which the library notes the video mode it found before graphics. While it holds
// kVideoModeKept, the video mode is neither recorded nor restored, so a closed screen device leaves
// its picture showing until the text mode is restored.
inline constexpr unsigned char kVideoModeKept = 0xA5;
unsigned char& video_mode_marker();

// Draws the open screen again when its device has been made anew at another size (a terminal's
// window resized): while ScreenRepaints exist, repaint_screen sets the drawing state to its
// defaults and runs each repaint in the order they were made, so that the graph and what was drawn
// over it are laid out for the new size as they were for the old.
class ScreenRepaint {
 public:
  explicit ScreenRepaint(std::function<void()> repaint);
  ~ScreenRepaint();
  ScreenRepaint(const ScreenRepaint&) = delete;
  ScreenRepaint& operator=(const ScreenRepaint&) = delete;

 private:
  std::function<void()> repaint_;
};
// True while a ScreenRepaint exists.
bool screen_can_be_repainted();
void repaint_screen();

// --- Drawing ---
// Sets the drawing state (position, colours, line, fill and text settings) to the defaults a
// device opens with.
void graphdefaults();
int getmaxx();
int getmaxy();
int getmaxcolor();
void setcolor(int colour);
void setlinestyle(int style, unsigned pattern, int thickness);
void line(int x1, int y1, int x2, int y2);
void moveto(int x, int y);
void lineto(int x, int y);
void moverel(int dx, int dy);
int getx();
int gety();
void circle(int x, int y, int radius);
void rectangle(int left, int top, int right, int bottom);
void setfillstyle(int pattern, int colour);
void bar(int left, int top, int right, int bottom);
void getaspectratio(int* x_aspect, int* y_aspect);

// --- Text ---
// Font 0 is the 8 x 8 bitmap font, magnified `size` times (0 counts as 1). Fonts 1 to 3 are the
// stroked fonts, once registered: at size n their units are scaled by n / 4, at size 0 by the user
// character size. An unregistered stroked font gives grFontNotFound and leaves the bitmap font.
void settextstyle(int font, int direction, int size);
void settextjustify(int horizontal, int vertical);
void gettextsettings(textsettingstype* settings);
// The scale of stroked text at size 0: multiply_x / divide_x across, multiply_y / divide_y up.
void setusercharsize(int multiply_x, int divide_x, int multiply_y, int divide_y);
// Writes `text` at (x, y) by the justification: horizontally its left end, middle or right end
// is at x; vertically y is the bottom row, the middle or the top row of its height.
void outtextxy(int x, int y, const char* text);
// The width of `text` in the current style, and the height of the style's text in rows: from the
// top of the font's tallest character to the bottom of its lowest descender for a stroked font;
// 8 times the magnification for the bitmap font.
int textwidth(const char* text);
int textheight(const char* text);

// Sizes the current stroked font so that its text is `height` pixels high with the device's
// aspect ratio allowed for.
void bgiprt_set_text_height(int height);
// As bgiprt_set_text_height, then narrows the font when `text` would be wider than `width`.
void bgiprt_fit_text(int height, int width, const char* text);

// The strokes of `text` as the current stroked font draws it at (x, y): for vector devices.
std::vector<Polyline> text_strokes(int x, int y, const char* text);

// --- The library's own hooks, for the screen and the printer kit ---
// Opens a screen device for a screen driver and mode; the display layer provides it. `detect`
// finds the screen's driver and best mode, or gives grNotDetected in `driver`.
// `restore_text_mode` returns the screen to the text mode it showed before graphics (nullptr when
// there is nothing to return from).
struct ScreenProvider {
  void (*detect)(int* driver, int* mode);
  std::unique_ptr<GraphicsDevice> (*open)(int driver, int mode);
  void (*restore_text_mode)() = nullptr;
};
void set_screen_provider(const ScreenProvider* provider);  // nullptr: no screen

// Opens the user driver `name` (as installed with installuserdriver) in `mode` from the driver
// files in `path`; the printer kit provides it. Gives the device, or sets `result` to an error.
using UserDriverLoader = std::unique_ptr<GraphicsDevice> (*)(const std::string& name, int mode,
                                                             const std::string& path, int& result);
void set_user_driver_loader(UserDriverLoader loader);
// The printer driver image registered for the user driver `name`, or nullptr.
const char* registered_driver_image(const std::string& name);

// The open device, or nullptr.
GraphicsDevice* graphics_device();
