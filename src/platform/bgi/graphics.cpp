/*
 * Implements a BGI-style drawing interface over one open GraphicsDevice, with all state held in a
 * single State object. Drivers, fonts and a screen provider or user driver loader are registered
 * first; initgraph then picks the device, resets the drawing state and leaves a result code for
 * graphresult. Drawing calls copy the current colour, line style and thickness into primitives and
 * hand them to the device, so a device that records them does not depend on later state changes.
 * Text is measured and placed here, then passed on both as words with a box and as glyphs.
 * Failures are reported through the result code, not by exceptions.
 */
#include "graphics.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device.h"
#include "font_data.h"

namespace {

// A screen mode: its size and colours.
struct ScreenMode {
  int width;
  int height;
  int colours;
};

// The screen drivers' modes, as the PC adapters had them.
const std::vector<ScreenMode>& modes_of(int driver) {
  // The tables are static because callers keep references to them. A mode number is an index into
  // its driver's table, so the order of entries matters: VGA mode 2 is 640 x 480.
  static const std::vector<ScreenMode> cga = {{320, 200, 4}, {320, 200, 4}, {320, 200, 4}, {320, 200, 4}, {640, 200, 2}};
  static const std::vector<ScreenMode> ega = {{640, 200, 16}, {640, 350, 16}};
  static const std::vector<ScreenMode> vga = {{640, 200, 16}, {640, 350, 16}, {640, 480, 16}};
  static const std::vector<ScreenMode> herc = {{720, 348, 2}};
  static const std::vector<ScreenMode> none;
  switch (driver) {
    case CGA: return cga;
    case EGA: return ega;
    case VGA: return vga;
    case HERCMONO: return herc;
    default: return none;
  }
}

// The screen driver images: a marker, then the numbers of the drivers the image serves.
constexpr char kDriverMarker[] = "RIZE screen driver";

// Serves only the error messages, through State::driver_name. EGA and VGA share one name, just as
// they share one driver image.
const char* driver_file_name(int driver) {
  switch (driver) {
    case CGA: return "CGA";
    case EGA: case VGA: return "EGAVGA";
    case HERCMONO: return "HERC";
    default: return "";
  }
}

// The first number user drivers get from installuserdriver.
constexpr int kFirstUserDriver = 10;
// User drivers therefore take the numbers 10 to 19.
constexpr int kMaxUserDrivers = 10;

// Line patterns of the predefined styles, read from the top bit.
constexpr std::array<std::uint16_t, 4> kStylePatterns = {0xFFFF, 0xCCCC, 0xFC78, 0xF8F8};

// The state of the whole program's graphics. Registrations, the provider and the loader outlive a
// device; the drawing state is mostly reset with each newly opened one.
struct State {
  std::unique_ptr<GraphicsDevice> device;
  int result = grOk;
  std::string driver_name;  // of the last driver initgraph tried, for the error messages
  // Indexed by screen driver number, set by registerfarbgidriver and checked by initgraph.
  bool registered[16] = {};
  std::vector<std::string> user_drivers;
  std::vector<std::pair<std::string, const char*>> printer_images;  // registered from memory, by name
  // Not owned: the provider must stay alive for as long as it is set here.
  const ScreenProvider* screens = nullptr;
  UserDriverLoader user_driver_loader = nullptr;

  // Drawing state, set to its defaults when a device opens.
  int x = 0, y = 0;
  int colour = 15;
  std::uint16_t pattern = 0xFFFF;
  int line_style = SOLID_LINE;
  int thickness = NORM_WIDTH;
  int fill_pattern = SOLID_FILL;
  int fill_colour = 15;
  textsettingstype text{DEFAULT_FONT, HORIZ_DIR, 1, LEFT_TEXT, TOP_TEXT};
  int user_size[4] = {1, 1, 1, 1};  // multiply and divide across, multiply and divide up
  const StrokeFontData* fonts[4] = {};  // registered stroked fonts by number
};

// Built on first use, so a call made during the static initialisation of another source file still
// finds a constructed state.
State& state() {
  static State s;
  return s;
}

// Needs an open device, because the default colour is that device's largest. The user character
// size and the registered fonts are left alone, so they carry over to the next device.
void reset_drawing_state(State& s) {
  s.x = s.y = 0;
  s.colour = s.fill_colour = s.device->max_colour();
  s.pattern = 0xFFFF;
  s.line_style = SOLID_LINE;
  s.thickness = NORM_WIDTH;
  s.fill_pattern = SOLID_FILL;
  s.text = {DEFAULT_FONT, HORIZ_DIR, 1, LEFT_TEXT, TOP_TEXT};
}

// The open device; with none, the call fails with grNoInitGraph.
GraphicsDevice* drawing_device() {
  State& s = state();
  if (!s.device) s.result = grNoInitGraph;
  return s.device.get();
}

// Without a device the primitive is dropped and grNoInitGraph is left as the result.
void draw(const Primitive& primitive) {
  if (GraphicsDevice* device = drawing_device()) device->draw(primitive);
}

// Captures the line pattern, thickness and colour in force now; line, lineto and rectangle all
// build their segments here.
Segment segment(int x1, int y1, int x2, int y2) {
  const State& s = state();
  return {x1, y1, x2, y2, s.pattern, s.thickness, s.colour};
}

}  // namespace

const unsigned char CGA_driver_far[] = "RIZE screen driver\x01";
// Two numbers follow the marker, 3 for EGA and 9 for VGA, so registering this image enables both
// drivers. The string's terminating zero ends the list.
const unsigned char EGAVGA_driver_far[] = "RIZE screen driver\x03\x09";
const unsigned char Herc_driver_far[] = "RIZE screen driver\x07";

namespace {

constexpr char kPrinterDriverMarker[] = "RIZE printer driver\ndriver ";
constexpr std::size_t kLongestDriverName = 19;

// A printer driver image: installed under the name on its driver line.
int register_printer_image(const char* image) {
  // sizeof counts the marker's terminating zero, so one is taken off to land on the first
  // character of the name.
  const char* name = image + sizeof kPrinterDriverMarker - 1;
  const char* end = name;
  while (*end && *end != '\n' && end - name <= static_cast<std::ptrdiff_t>(kLongestDriverName)) ++end;
  // The name must be non-empty and end in a newline; otherwise nothing is installed.
  if (*end != '\n' || end == name) return state().result = grInvalidDriver;
  std::string driver_name(name, end);
  int number = installuserdriver(driver_name.c_str(), nullptr);
  // Only the pointer is kept, so the image must stay in memory. Registering a name again gives the
  // same number and adds a second entry, but registered_driver_image goes on finding the first.
  if (number >= 0) state().printer_images.emplace_back(driver_name, image);
  return number;
}

}  // namespace

// Tells the two kinds of image apart by their opening text. A printer image is installed as a user
// driver and gives a number from 10 up; a screen image enables every driver number it lists and
// gives the first, so EGAVGA_driver_far gives 3.
int registerfarbgidriver(const void* driver) {
  const auto* image = static_cast<const unsigned char*>(driver);
  if (image && std::strncmp(reinterpret_cast<const char*>(image), kPrinterDriverMarker, sizeof kPrinterDriverMarker - 1) == 0) {
    return register_printer_image(reinterpret_cast<const char*>(image));
  }
  // Compared as text, so that a shorter image (ending in a zero) is never read past its end.
  if (!image || std::strncmp(reinterpret_cast<const char*>(image), kDriverMarker, sizeof kDriverMarker - 1) != 0) {
    return state().result = grInvalidDriver;
  }
  const unsigned char* numbers = image + sizeof kDriverMarker - 1;
  int first = numbers[0];
  for (; *numbers; ++numbers) state().registered[*numbers] = true;
  return first;
}

int registerbgidriver(const void* driver) { return registerfarbgidriver(driver); }

// The number is the name's position in the list plus 10, and names are never removed, so a number
// stays valid once given. A known name gets its old number back even when the list is full. The
// second argument is ignored.
int installuserdriver(const char* name, int (*)()) {
  State& s = state();
  for (std::size_t i = 0; i < s.user_drivers.size(); ++i) {
    if (s.user_drivers[i] == name) return kFirstUserDriver + static_cast<int>(i);
  }
  if (s.user_drivers.size() >= kMaxUserDrivers) return s.result = grError;
  s.user_drivers.emplace_back(name);
  return kFirstUserDriver + static_cast<int>(s.user_drivers.size()) - 1;
}

// When no provider can detect a screen, *mode is left as it was and only *driver reports the
// failure.
void detectgraph(int* driver, int* mode) {
  const State& s = state();
  if (s.screens && s.screens->detect) {
    s.screens->detect(driver, mode);
  } else {
    *driver = grNotDetected;
  }
  if (*driver < 0) state().result = grNotDetected;
}

// Opens a device for a user driver (10 and up, through the loader) or a screen driver (through the
// provider). On failure no new device is open, and the error code is both the graphics result and
// the new value of *driver, except that a failed detection returns early and leaves a device that
// was already open in place.
void initgraph(int* driver, int* mode, const char* path) {
  State& s = state();
  if (*driver == DETECT) {
    detectgraph(driver, mode);
    if (*driver < 0) return;
  }
  // The previous device is destroyed before the new one is made, without a call to its close().
  s.device.reset();
  if (*driver < 0) {  // a detection that found no screen
    s.result = *driver = grNotDetected;
    return;
  }
  int result = grOk;
  if (*driver >= kFirstUserDriver && *driver < kFirstUserDriver + static_cast<int>(s.user_drivers.size())) {
    // Set before the attempt, so that grapherrormsg can name the driver if it fails.
    s.driver_name = s.user_drivers[*driver - kFirstUserDriver];
    if (s.user_driver_loader) {
      s.device = s.user_driver_loader(s.driver_name, *mode, path ? path : "", result);
    } else {
      result = grFileNotFound;
    }
  } else {
    s.driver_name = driver_file_name(*driver);
    const std::vector<ScreenMode>& modes = modes_of(*driver);
    // This test comes first because it lets through only the four known screen drivers, which
    // keeps the index into `registered` in range in the next one.
    if (modes.empty()) {
      result = grInvalidDriver;
    } else if (!s.registered[*driver]) {
      result = grFileNotFound;  // no image in the program: it would have to come from a file
    } else if (*mode < 0 || *mode >= static_cast<int>(modes.size())) {
      result = grInvalidMode;
    } else if (!s.screens || !s.screens->open || !(s.device = s.screens->open(*driver, *mode))) {
      result = grNotDetected;
    }
  }
  // A loader may return no device without setting a result; that must not pass for success, since
  // reset_drawing_state uses the device.
  if (!s.device && result == grOk) result = grError;
  s.result = result;
  if (result != grOk) {
    // A loader may also hand back a device together with an error; the error wins.
    s.device.reset();
    *driver = result;
    return;
  }
  reset_drawing_state(s);
}

// Reading the result clears it, so a caller that needs the code twice must keep it. Until it is
// read, a later failure overwrites an earlier one, while a successful drawing call leaves it
// standing.
int graphresult() {
  int result = state().result;
  state().result = grOk;
  return result;
}

const char* grapherrormsg(int code) {
  // Shared by the two messages that name a driver, so such a message lasts only until the next one
  // is made. snprintf cuts a long name to fit.
  static char message[128];
  const std::string& name = state().driver_name;
  switch (code) {
    case grOk: return "No error";
    case grNoInitGraph: return "(BGI) graphics not installed (use initgraph)";
    case grNotDetected: return "Graphics hardware not detected";
    case grFileNotFound:
      std::snprintf(message, sizeof message, "Device driver file not found (%s.BGI)", name.c_str());
      return message;
    case grInvalidDriver:
      std::snprintf(message, sizeof message, "Invalid device driver file (%s.BGI)", name.c_str());
      return message;
    case grNoLoadMem: return "Not enough memory to load driver";
    case grFontNotFound: return "Font file not found";
    case grNoFontMem: return "Not enough memory to load font";
    case grInvalidMode: return "Invalid graphics mode for selected driver";
    case grIOerror: return "Graphics I/O error";
    case grInvalidFont: return "Invalid font file";
    case grInvalidFontNum: return "Invalid font number";
    default: return "Graphics error";
  }
}

void closegraph() {
  State& s = state();
  if (!s.device) return;
  // close() must run before the device is destroyed, and its result is kept for graphresult. With
  // no device open, the earlier result is left untouched.
  s.result = s.device->close();
  s.device.reset();
}

void graphdefaults() {
  State& s = state();
  if (s.device) reset_drawing_state(s);
}

namespace {

// The list is created inside the first ScreenRepaint's constructor at the latest, so it is
// destroyed after any static ScreenRepaint and their destructors can still use it.
std::vector<const std::function<void()>*>& screen_repaints() {
  static std::vector<const std::function<void()>*> repaints;
  return repaints;
}

}  // namespace

// The list holds the address of this object's member, so the object must stay where it is while it
// is registered. The destructor removes it by the same address.
ScreenRepaint::ScreenRepaint(std::function<void()> repaint) : repaint_(std::move(repaint)) {
  screen_repaints().push_back(&repaint_);
}

ScreenRepaint::~ScreenRepaint() { std::erase(screen_repaints(), &repaint_); }

bool screen_can_be_repainted() { return !screen_repaints().empty(); }

void repaint_screen() {
  // Defaults are restored once, before the first repaint; each later one starts with the drawing
  // state its predecessor left. They run in order of registration, so later ones draw over earlier
  // ones.
  graphdefaults();
  // A copy, so that a repaint that makes or ends one cannot disturb the walk.
  const std::vector<const std::function<void()>*> in_order = screen_repaints();
  for (const std::function<void()>* repaint : in_order) (*repaint)();
}

// Only asks the provider to switch modes; the device is neither closed nor dropped.
void restorecrtmode() {
  const State& s = state();
  if (s.screens && s.screens->restore_text_mode) s.screens->restore_text_mode();
}

unsigned char& video_mode_marker() {
  static unsigned char marker = 0;
  return marker;
}

int getmaxx() {
  GraphicsDevice* device = drawing_device();
  return device ? device->max_x() : 0;
}

int getmaxy() {
  GraphicsDevice* device = drawing_device();
  return device ? device->max_y() : 0;
}

int getmaxcolor() {
  GraphicsDevice* device = drawing_device();
  return device ? device->max_colour() : 0;
}

// Out-of-range colours are clamped: 20 on a 16-colour screen becomes 15. Without a device there is
// no range to clamp to, so the colour stays as it was.
void setcolor(int colour) {
  if (GraphicsDevice* device = drawing_device()) state().colour = std::clamp(colour, 0, device->max_colour());
}

void setlinestyle(int style, unsigned pattern, int thickness) {
  State& s = state();
  // Everything is checked before anything is stored, so a refused call leaves the old style whole.
  // The check also keeps the index into kStylePatterns within its four entries, as USERBIT_LINE
  // never reaches the table.
  if (style < SOLID_LINE || style > USERBIT_LINE || (thickness != NORM_WIDTH && thickness != THICK_WIDTH)) {
    s.result = grError;
    return;
  }
  s.line_style = style;
  s.pattern = style == USERBIT_LINE ? static_cast<std::uint16_t>(pattern) : kStylePatterns[static_cast<std::size_t>(style)];
  s.thickness = thickness;
}

void line(int x1, int y1, int x2, int y2) { draw(segment(x1, y1, x2, y2)); }

void moveto(int x, int y) {
  state().x = x;
  state().y = y;
}

// The current position moves to the end point even when no device is open to draw the line.
void lineto(int x, int y) {
  State& s = state();
  draw(segment(s.x, s.y, x, y));
  moveto(x, y);
}

void moverel(int dx, int dy) { moveto(state().x + dx, state().y + dy); }

int getx() { return state().x; }
int gety() { return state().y; }

void circle(int x, int y, int radius) {
  GraphicsDevice* device = drawing_device();
  if (!device) return;
  int x_aspect = 10000, y_aspect = 10000;
  device->aspect_ratio(x_aspect, y_aspect);
  // The radius goes to the device unscaled, along with the aspect ratio it needs to make the
  // circle look round.
  device->draw(Circle{x, y, radius, x_aspect, y_aspect, state().thickness, state().colour});
}

// Goes round the outline, each side starting where the last one ended, so every corner belongs to
// two segments.
void rectangle(int left, int top, int right, int bottom) {
  draw(segment(left, top, right, top));
  draw(segment(right, top, right, bottom));
  draw(segment(right, bottom, left, bottom));
  draw(segment(left, bottom, left, top));
}

void setfillstyle(int pattern, int colour) {
  State& s = state();
  // Only these two fills are supported; any other pattern is refused and the current fill kept.
  if (pattern != EMPTY_FILL && pattern != SOLID_FILL) {
    s.result = grError;
    return;
  }
  s.fill_pattern = pattern;
  s.fill_colour = colour;
}

void bar(int left, int top, int right, int bottom) {
  const State& s = state();
  // An empty fill still paints: it covers the area with colour 0.
  draw(Bar{left, top, right, bottom, s.fill_pattern == SOLID_FILL ? s.fill_colour : 0});
}

void getaspectratio(int* x_aspect, int* y_aspect) {
  *x_aspect = *y_aspect = 10000;
  if (GraphicsDevice* device = drawing_device()) device->aspect_ratio(*x_aspect, *y_aspect);
}

void set_screen_provider(const ScreenProvider* provider) { state().screens = provider; }

// The provider is static, so its address can be given to set_screen_provider and stays valid.
const ScreenProvider& memory_screens() {
  static const ScreenProvider provider = {
      [](int* driver, int* mode) {
        *driver = VGA;
        *mode = VGAHI;
      },
      [](int driver, int mode) -> std::unique_ptr<GraphicsDevice> {
        const std::vector<ScreenMode>& modes = modes_of(driver);
        if (mode < 0 || mode >= static_cast<int>(modes.size())) return nullptr;
        const ScreenMode& m = modes[static_cast<std::size_t>(mode)];
        // A pixel's width over its height on a 4:3 screen, as x_aspect / 10000.
        int x_aspect = static_cast<int>(4LL * m.height * 10000 / (3LL * m.width));
        // At 640 x 480 the division gives 10000, square pixels; at 320 x 200 it gives 8333, pixels
        // narrower than they are high. The product is formed in long long and the fraction
        // dropped.
        return std::make_unique<MemoryScreen>(m.width, m.height, m.colours, x_aspect, 10000);
      },
  };
  return provider;
}

void set_user_driver_loader(UserDriverLoader loader) { state().user_driver_loader = loader; }

const char* registered_driver_image(const std::string& name) {
  for (const auto& [image_name, image] : state().printer_images) {
    if (image_name == name) return image;
  }
  return nullptr;
}

// Unlike drawing_device, this leaves the result alone when nothing is open. The state keeps
// ownership, so the pointer is good only until closegraph or initgraph replaces the device.
GraphicsDevice* graphics_device() { return state().device.get(); }

// --- Text ---

namespace {

// The stroked font images: a marker, then the font number.
constexpr char kFontMarker[] = "RIZE stroked font";

const StrokeFontData* font_data_of(int font) {
  switch (font) {
    case TRIPLEX_FONT: return &triplex_font_data;
    case SMALL_FONT: return &small_font_data;
    case SANS_SERIF_FONT: return &sansserif_font_data;
    default: return nullptr;
  }
}

// The current stroked font, or nullptr for the bitmap font.
const StrokeFontData* stroked_font() {
  const State& s = state();
  // For a stroked font number this entry is never null: settextstyle selects only registered
  // fonts, and fonts are not unregistered.
  return s.text.font == DEFAULT_FONT ? nullptr : s.fonts[s.text.font];
}

// Size 0 selects the user scale, which applies only to stroked fonts, so the bitmap font is drawn
// at size 1 then.
int bitmap_size() { return std::max(state().text.charsize, 1); }

// The scale of stroked font units: across and up, as fractions.
struct Scale {
  long long multiply_x, divide_x, multiply_y, divide_y;
};

// Size 0 means the fractions from setusercharsize; any other size counts quarters, so size 4 draws
// one pixel per font unit and size 1 a quarter of that.
Scale stroke_scale() {
  const State& s = state();
  if (s.text.charsize == 0) return {s.user_size[0], s.user_size[1], s.user_size[2], s.user_size[3]};
  return {s.text.charsize, 4, s.text.charsize, 4};
}

// `units` scaled by multiply / divide, to the nearest pixel.
int scaled(long long units, long long multiply, long long divide) {
  long long product = units * multiply;
  long long half = divide / 2;
  return static_cast<int>(product >= 0 ? (product + half) / divide : -((-product + half) / divide));
}

// Takes an unsigned char so that codes above 127 do not turn negative; they are replaced by '?'
// along with the control characters.
const StrokeGlyph& glyph_of(const StrokeFontData& font, unsigned char c) {
  if (c < 32 || c > 126) c = '?';
  return font.glyphs[c - 32];
}

// Adds up unscaled units so that rounding happens once for the whole text. Three glyphs of 10
// units at 1/4 make 8 pixels, where rounding each one would make 9.
long long width_units(const StrokeFontData& font, const char* text) {
  long long units = 0;
  for (const char* p = text; *p; ++p) units += glyph_of(font, static_cast<unsigned char>(*p)).width;
  return units;
}

}  // namespace

const unsigned char triplex_font_far[] = "RIZE stroked font\x01";
const unsigned char small_font_far[] = "RIZE stroked font\x02";
const unsigned char sansserif_font_far[] = "RIZE stroked font\x03";

// The image carries only a font number; the glyphs come from the font data built into the program.
// font_data_of accepts just the three stroked fonts, so the number is known to fit `fonts` before
// it is used as an index.
int registerfarbgifont(const void* font) {
  const auto* image = static_cast<const char*>(font);
  if (!image || std::strncmp(image, kFontMarker, sizeof kFontMarker - 1) != 0) return state().result = grInvalidFont;
  int number = static_cast<unsigned char>(image[sizeof kFontMarker - 1]);
  const StrokeFontData* data = font_data_of(number);
  if (!data) return state().result = grInvalidFontNum;
  state().fonts[number] = data;
  return number;
}

void settextstyle(int font, int direction, int size) {
  State& s = state();
  if (font < DEFAULT_FONT || font > SANS_SERIF_FONT) {
    s.result = grInvalidFontNum;
    return;
  }
  // A font that was not registered falls back to the bitmap font, yet the direction and size are
  // still applied. A number outside the range, by contrast, changes nothing.
  if (font != DEFAULT_FONT && !s.fonts[font]) {
    s.result = grFontNotFound;
    font = DEFAULT_FONT;
  }
  s.text.font = font;
  s.text.direction = direction == VERT_DIR ? VERT_DIR : HORIZ_DIR;
  s.text.charsize = std::clamp(size, 0, 10);
}

void settextjustify(int horizontal, int vertical) {
  State& s = state();
  if (horizontal < LEFT_TEXT || horizontal > RIGHT_TEXT || vertical < BOTTOM_TEXT || vertical > TOP_TEXT) {
    s.result = grError;
    return;
  }
  s.text.horiz = horizontal;
  s.text.vert = vertical;
}

void gettextsettings(textsettingstype* settings) { *settings = state().text; }

void setusercharsize(int multiply_x, int divide_x, int multiply_y, int divide_y) {
  State& s = state();
  // Positive values keep the divisors in `scaled` from being zero. The new fractions show only in
  // stroked text of size 0.
  if (multiply_x <= 0 || divide_x <= 0 || multiply_y <= 0 || divide_y <= 0) {
    s.result = grError;
    return;
  }
  s.user_size[0] = multiply_x;
  s.user_size[1] = divide_x;
  s.user_size[2] = multiply_y;
  s.user_size[3] = divide_y;
}

int textwidth(const char* text) {
  const StrokeFontData* font = stroked_font();
  // Three characters at size 2 are 8 * 2 * 3 = 48 pixels wide.
  if (!font) return 8 * bitmap_size() * static_cast<int>(std::strlen(text));
  Scale scale = stroke_scale();
  return scaled(width_units(*font, text), scale.multiply_x, scale.divide_x);
}

// A stroked text is as high as its font's characters reach: from the top of the tallest to the
// bottom of the lowest descender, each scaled as the font's points are.
int textheight(const char*) {
  const StrokeFontData* font = stroked_font();
  if (!font) return 8 * bitmap_size();
  Scale scale = stroke_scale();
  return scaled(font->ascent, scale.multiply_y, scale.divide_y) + scaled(-font->descent, scale.multiply_y, scale.divide_y);
}

namespace {

// Where a text of `width` pixels starts across for the justification, and the rows its characters
// can take: from `top`, `rows` of them. A stroked font's strokes reach both ends of its height, so
// its rows are one more than its height; a bitmap font's are its height.
struct TextBox {
  int left, top, rows;
};

TextBox place_text(int x, int y, int width, int height, bool stroked) {
  const textsettingstype& t = state().text;
  const int rows = stroked ? height + 1 : height;
  const int left = t.horiz == LEFT_TEXT ? x : t.horiz == CENTER_TEXT ? x - width / 2 : x - width;
  // Bottom justification puts the last row on y: a stroked text 20 high at y = 100 has 21 rows,
  // from 80 to 100, and a bitmap text 16 high has rows 85 to 100.
  const int top = t.vert == BOTTOM_TEXT ? y - rows + 1 : t.vert == CENTER_TEXT ? y - height / 2 : y;
  return {left, top, rows};
}

}  // namespace

// Gives the polylines that draw the text in the current stroked font, in device coordinates, or
// none when the bitmap font is selected. It places the text just as outtextxy does, so x and y are
// the justification point and not the left top corner.
std::vector<Polyline> text_strokes(int x, int y, const char* text) {
  std::vector<Polyline> strokes;
  const StrokeFontData* font = stroked_font();
  if (!font) return strokes;
  const TextBox box = place_text(x, y, textwidth(text), textheight(text), true);
  Scale scale = stroke_scale();
  // The ascent is scaled by itself, as in textheight, so the tallest glyph's top falls exactly on
  // the box's first row.
  const int left = box.left, baseline = box.top + scaled(font->ascent, scale.multiply_y, scale.divide_y);
  const int colour = state().colour;
  long long pen = 0;  // font units from the left end
  for (const char* p = text; *p; ++p) {
    const StrokeGlyph& glyph = glyph_of(*font, static_cast<unsigned char>(*p));
    for (std::uint16_t i = 0; i < glyph.point_count; ++i) {
      const StrokePoint& point = font->points[glyph.first_point + i];
      // The test for an empty list makes sure that the first point has a polyline to go into.
      if (point.starts_stroke || strokes.empty()) strokes.push_back(Polyline{{}, colour});
      // The pen position and the point are added before scaling, so rounding errors do not build
      // up along the text. Font y runs upwards and device y downwards, hence the subtraction.
      strokes.back().points.push_back({left + scaled(pen + point.x, scale.multiply_x, scale.divide_x),
                                       baseline - scaled(point.y, scale.multiply_y, scale.divide_y)});
    }
    // A glyph without points still moves the pen on by its width.
    pen += glyph.width;
  }
  return strokes;
}

void outtextxy(int x, int y, const char* text) {
  GraphicsDevice* device = drawing_device();
  if (!device) return;
  const bool stroked = stroked_font() != nullptr;
  const int width = textwidth(text), height = textheight(text);
  const TextBox box = place_text(x, y, width, height, stroked);
  std::vector<Primitive> glyphs;
  if (stroked) {
    // Passes the original x and y, because text_strokes applies the justification itself; passing
    // the box's corner would apply it twice.
    for (Polyline& stroke : text_strokes(x, y, text)) glyphs.emplace_back(std::move(stroke));
  } else {
    glyphs.emplace_back(BitmapText{box.left, box.top, bitmap_size(), text, state().colour});
  }
  device->draw_text({box.left, box.top, width, box.rows, text, state().colour, stroked}, glyphs);
}

// Scales the current stroked font so that its full height, descenders included, comes to `height`
// pixels, with the width corrected for the shape of the pixels. It leaves the text at size 0, so
// the user scale stays in force afterwards.
void bgiprt_set_text_height(int height) {
  int x_aspect = 10000, y_aspect = 10000;
  getaspectratio(&x_aspect, &y_aspect);
  textsettingstype settings;
  gettextsettings(&settings);
  settextstyle(settings.font, settings.direction, 0);
  // At size 0 and a scale of 1/1, textheight gives the font's height in its own units, the base
  // for the fractions below.
  setusercharsize(1, 1, 1, 1);
  int h = std::max(textheight("H"), 1);
  // A font 40 units high and a height of 30 give 75, used as 75/100. If a multiplier comes out as
  // 0, setusercharsize refuses it and the 1/1 scale remains.
  auto y_multiply = static_cast<int>(static_cast<double>(height) / h * 100);
  // With an aspect of 8000 to 10000, pixels are narrow, so horizontal text needs more of them
  // across: 75 becomes 93. For vertical text the ratio is turned over.
  auto x_multiply = static_cast<int>(settings.direction == HORIZ_DIR
                                         ? static_cast<double>(y_aspect) / x_aspect * y_multiply
                                         : static_cast<double>(x_aspect) / y_aspect * y_multiply);
  setusercharsize(x_multiply, 100, y_multiply, 100);
}

// Sets the height first, then narrows the text if it is too wide; a text that fits is never
// stretched.
void bgiprt_fit_text(int height, int width, const char* text) {
  bgiprt_set_text_height(height);
  int w = textwidth(text);
  if (w <= width) return;
  const State& s = state();
  // A multiplier of 75 that makes the text 150 pixels wide becomes 50 for a width of 100. The
  // upward fraction is passed back unchanged, so the height stays as set.
  auto x_multiply = static_cast<int>(static_cast<double>(s.user_size[0]) * width / w);
  setusercharsize(x_multiply, 100, s.user_size[2], 100);
}
