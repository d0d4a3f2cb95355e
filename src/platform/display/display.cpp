#include "display.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "device.h"
#include "presenter.h"
#include "runtime.h"
#include "symbols_picture.h"
#include "terminal_io.h"
#include "terminal_pictures.h"
#include "window_presenter.h"

namespace {

constexpr int kColours = 16;
// How long a terminal may take to answer the probe; every terminal answers the device attributes
// request at once, so only a terminal that answers nothing costs this wait.
constexpr int kProbeDeadlineMs = 300;

// The terminal's alternate screen is graphics mode, its normal screen (with the dialogue) text mode.
constexpr char kEnterAlternateScreen[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
constexpr char kLeaveAlternateScreen[] = "\x1b[?25h\x1b[?1049l";
constexpr char kClearScreen[] = "\x1b[2J";
// The kitty protocol's deletion of every picture shown, without a reply.
constexpr char kDeleteKittyPictures[] = "\x1b_Ga=d,q=2\x1b\\";

enum class DisplayKind { none, kitty, sixel, window, symbols };

// The symbols and colours a terminal of `columns` x `rows` cells is drawn in: the Linux console's
// fonts and 16 colours have the quadrants but no Braille; other terminals get Braille, in 24-bit
// colour where they say they have it (COLORTERM), else in 256 colours.
SymbolsTerminal symbols_terminal(int columns, int rows) {
  const char* term = std::getenv("TERM");
  if (term && std::string_view(term).starts_with("linux")) {
    return {columns, rows, SymbolSet::quadrants, TerminalColours::basic};
  }
  const char* colour_term = std::getenv("COLORTERM");
  const std::string_view colours = colour_term ? colour_term : "";
  return {columns, rows, SymbolSet::braille,
          colours == "truecolor" || colours == "24bit" ? TerminalColours::direct : TerminalColours::indexed};
}

// The size of the terminal's character cell in pixels, and of the largest sixel picture it shows,
// as it answered the probe; 0 x 0 when it did not say.
struct CellPixels {
  int width = 0;
  int height = 0;
  int sixel_width = 0;
  int sixel_height = 0;
};

// A picture on the terminal's alternate screen: kitty, sixel or symbols.
class TerminalPresenter : public Presenter {
 public:
  TerminalPresenter(DisplayKind kind, CellPixels cell) : kind_(kind), cell_(cell) {}
  bool enter() override {
    console::console().write_terminal(kEnterAlternateScreen);
    console::set_screen_exit_sequence(kLeaveAlternateScreen);
    return true;
  }
  PictureSize screen_size() override {
    if (kind_ != DisplayKind::kitty && kind_ != DisplayKind::sixel) return {kScreenWidth, kScreenHeight};
    const PictureSize screen = screen_for_room(room());
    return screen.width > 0 ? screen : PictureSize{kScreenWidth, kScreenHeight};
  }
  void present(const Raster& frame, const ScreenLayers& layers) override {
    std::string bytes = "\x1b[H";
    // A pixel picture is shown at the size it was drawn for, or enlarged by whole factors; one that
    // the terminal has no room for (kept from a larger window, or a window too small for the
    // texts) is shown in symbols, which keep every text whole.
    const int scale = kind_ == DisplayKind::kitty || kind_ == DisplayKind::sixel ? enlargement_in_room(frame, room()) : 0;
    if (scale >= 1) {
      std::optional<Raster> enlarged;
      if (scale > 1) enlarged = enlarged_frame(frame, scale);
      const Raster& shown = enlarged ? *enlarged : frame;
      bytes += kind_ == DisplayKind::kitty ? kitty_picture(shown) : sixel_picture(shown);
    } else {
      int columns = 80, rows = 24;
      console::console().window_size(columns, rows);
      bytes += "\x1b[2J" + symbols_picture(layers, symbols_terminal(columns, rows));
    }
    console::console().write_terminal(bytes);
  }
  void leave() override {
    console::console().write_terminal(kLeaveAlternateScreen);
    console::set_screen_exit_sequence(nullptr);
  }
  // The stop left the alternate screen: it is entered again. A resize leaves the old picture where
  // it was: it goes before the new one comes.
  bool restore_screen(bool screen_was_left) override {
    if (screen_was_left) {
      console::console().write_terminal(kEnterAlternateScreen);
    } else {
      console::console().write_terminal(kind_ == DisplayKind::kitty ? std::string(kDeleteKittyPictures) + kClearScreen
                                                                    : std::string(kClearScreen));
    }
    return true;
  }

 private:
  // The terminal's room for a picture. Its size in pixels comes from the terminal's window, else
  // from its cells; a sixel picture is also no larger than the terminal shows.
  PictureSize room() const {
    int columns = 80, rows = 24;
    console::console().window_size(columns, rows);
    int pixel_width = 0, pixel_height = 0;
    if (!console::console().window_pixel_size(pixel_width, pixel_height)) {
      pixel_width = columns * cell_.width;
      pixel_height = rows * cell_.height;
    }
    PictureSize room = picture_room(columns, rows, pixel_width, pixel_height);
    if (kind_ == DisplayKind::sixel && cell_.sixel_width > 0) {
      if (room.width == 0) room = {cell_.sixel_width, cell_.sixel_height};
      room = {std::min(room.width, cell_.sixel_width), std::min(room.height, cell_.sixel_height)};
    }
    return room;
  }

  DisplayKind kind_;
  CellPixels cell_;
};

class DisplayScreen;

// The display: what kind was found, its presenter while graphics are shown, and the screen's
// framebuffer and layers and whether they changed since they were last shown; the open screen,
// and what draws it again at a new size. The presenter's calls hold the signals, since the
// libraries behind them may start threads.
struct Display : console::DisplayKeys {
  DisplayKind kind = DisplayKind::none;
  CellPixels cell;
  std::unique_ptr<Presenter> presenter;
  bool shown = false;
  const Raster* frame = nullptr;
  const ScreenLayers* layers = nullptr;
  DisplayScreen* screen = nullptr;
  // The last picture of a screen that was closed while held, for showing it again.
  std::optional<Raster> kept_frame;
  std::optional<ScreenLayers> kept_layers;
  bool dirty = false;

  void before_key_wait() override {
    if (shown && dirty && frame) {
      console::SignalsHeld held;
      presenter->present(*frame, *layers);
      dirty = false;
    }
  }
  void show_again(bool screen_was_left) override;
  std::optional<console::Key> poll_key(int timeout_ms) override {
    if (!shown) return std::nullopt;
    console::SignalsHeld held;
    return presenter->poll_key(timeout_ms);
  }
  bool gives_keys() const override { return shown && presenter->gives_keys(); }

  void leave() {
    if (!shown) return;
    {
      console::SignalsHeld held;
      presenter->leave();
    }
    shown = false;
    frame = nullptr;
    layers = nullptr;
    kept_frame.reset();
    kept_layers.reset();
    console::console().use_display_keys(nullptr);
  }
};

// Never destroyed: the graphics library's open screen may be destroyed after it on the way out.
Display& display() {
  static Display* d = new Display;
  return *d;
}

// The VGA screen: a framebuffer whose every change reaches the display before the next key, and
// its layers: the drawing without the texts, where patterned lines alone drew, and the texts. Its
// size is what the display has room for; it changes only to be drawn again whole.
class DisplayScreen : public GraphicsDevice {
 public:
  explicit DisplayScreen(PictureSize size) : raster_(size.width, size.height), layers_(size.width, size.height) {
    display().frame = &raster_;
    display().layers = &layers_;
    display().screen = this;
  }
  ~DisplayScreen() override {
    if (display().frame == &raster_) {
      display().frame = nullptr;
      display().layers = nullptr;
    }
    if (display().screen == this) display().screen = nullptr;
  }
  int max_x() const override { return raster_.width() - 1; }
  int max_y() const override { return raster_.page_height() - 1; }
  int max_colour() const override { return kColours - 1; }
  void aspect_ratio(int& x_aspect, int& y_aspect) const override {
    x_aspect = 10000;
    y_aspect = 10000;
  }
  void draw(const Primitive& primitive) override {
    raster_.draw(primitive);
    layers_.draw(primitive);
    display().dirty = true;
  }
  void draw_text(const DrawnText& text, std::span<const Primitive> glyphs) override {
    for (const Primitive& glyph : glyphs) raster_.draw(glyph);
    layers_.texts.push_back(text);
    display().dirty = true;
  }
  // Back to text mode, unless the screen is held: then the picture stays until the text mode is
  // restored.
  int close() override {
    Display& d = display();
    d.screen = nullptr;
    if (video_mode_marker() == kVideoModeKept) {
      d.before_key_wait();  // the last drawing is on the screen
      d.kept_frame = raster_;
      d.kept_layers = layers_;
      d.frame = &*d.kept_frame;
      d.layers = &*d.kept_layers;
    } else {
      d.leave();
    }
    return grOk;
  }

  PictureSize size() const { return {raster_.width(), raster_.page_height()}; }
  // An empty screen of `size`, to be drawn again.
  void make_anew(PictureSize size) {
    raster_ = Raster(size.width, size.height);
    layers_ = ScreenLayers(size.width, size.height);
    display().dirty = true;
  }

 private:
  Raster raster_;
  ScreenLayers layers_;
};

// After a stop or a resize: the open screen is drawn again whole where the size it is to have
// changed and its drawing can be repeated, then shown.
void Display::show_again(bool screen_was_left) {
  if (!shown) return;
  console::SignalsHeld held;
  const bool present_again = presenter->restore_screen(screen_was_left);
  if (screen && screen_can_be_repainted()) {
    const PictureSize size = presenter->screen_size();
    if (size != screen->size()) {
      screen->make_anew(size);
      repaint_screen();
    }
  }
  if (present_again && frame) {
    presenter->present(*frame, *layers);
    dirty = false;
  }
}

DisplayKind find_display() {
  console::Console& screen = console::console();
  const char* term = std::getenv("TERM");
  const bool terminal = screen.screen_is_terminal() && !(term && std::string(term) == "dumb");
  if (terminal) {
    console::TerminalAnswers answers = screen.probe_terminal(kTerminalProbe, kProbeDeadlineMs);
    display().cell = {answers.cell_width, answers.cell_height, answers.sixel_width, answers.sixel_height};
    switch (terminal_graphics(answers.graphics_reply, answers.device_attributes)) {
      case TerminalGraphics::kitty: return DisplayKind::kitty;
      case TerminalGraphics::sixel: return DisplayKind::sixel;
      case TerminalGraphics::none: break;
    }
  }
  {
    console::SignalsHeld held;
    if ((display().presenter = open_window_presenter())) return DisplayKind::window;
  }
  return terminal ? DisplayKind::symbols : DisplayKind::none;
}

// Looks for the display each time graphics are to start (not while they are on).
void detect(int* driver, int* mode) {
  Display& d = display();
  if (!d.shown) {
    d.presenter.reset();
    d.kind = find_display();
  }
  if (d.kind == DisplayKind::none) {
    *driver = grNotDetected;
    return;
  }
  *driver = VGA;
  *mode = VGAHI;
}

std::unique_ptr<GraphicsDevice> open(int driver, int mode) {
  Display& d = display();
  if (d.kind == DisplayKind::none || driver != VGA || mode != VGAHI) return nullptr;
  if (!d.presenter) d.presenter = std::make_unique<TerminalPresenter>(d.kind, d.cell);
  if (!d.shown) {
    console::SignalsHeld held;
    if (!d.presenter->enter()) return nullptr;
    d.shown = true;
    console::console().use_display_keys(&d);
  }
  auto screen = std::make_unique<DisplayScreen>(d.presenter->screen_size());
  d.dirty = true;
  return screen;
}

void restore_text_mode() { display().leave(); }

}  // namespace

const ScreenProvider& display_screens() {
  static const ScreenProvider provider = {detect, open, restore_text_mode};
  return provider;
}
