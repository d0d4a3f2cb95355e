#include "display.h"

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

constexpr int kWidth = 640, kHeight = 480, kColours = 16;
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

// The size of the terminal's character cell in pixels, as it answered the probe; 0 x 0 when it did not.
struct CellPixels {
  int width = 0;
  int height = 0;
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
  void present(const Raster& frame, const ScreenLayers& layers) override {
    std::string bytes = "\x1b[H";
    int columns = 80, rows = 24;
    console::console().window_size(columns, rows);
    if (kind_ == DisplayKind::kitty || kind_ == DisplayKind::sixel) {
      // A terminal smaller than the screen gets the largest picture that fits it. Its size in pixels
      // comes from the terminal's window, else from its cells.
      int pixel_width = 0, pixel_height = 0;
      if (!console::console().window_pixel_size(pixel_width, pixel_height)) {
        pixel_width = columns * cell_.width;
        pixel_height = rows * cell_.height;
      }
      const PictureSize size =
          fitted_picture_size(frame.width(), frame.page_height(), columns, rows, pixel_width, pixel_height);
      std::optional<Raster> smaller;
      if (size.width < frame.width() || size.height < frame.page_height()) {
        smaller = reduced_frame(frame, size.width, size.height);
      }
      const Raster& shown = smaller ? *smaller : frame;
      bytes += kind_ == DisplayKind::kitty ? kitty_picture(shown) : sixel_picture(shown);
    } else {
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
  DisplayKind kind_;
  CellPixels cell_;
};

// The display: what kind was found, its presenter while graphics are shown, and the screen's
// framebuffer and layers and whether they changed since they were last shown. The presenter's
// calls hold the signals, since the libraries behind them may start threads.
struct Display : console::DisplayKeys {
  DisplayKind kind = DisplayKind::none;
  CellPixels cell;
  std::unique_ptr<Presenter> presenter;
  bool shown = false;
  const Raster* frame = nullptr;
  const ScreenLayers* layers = nullptr;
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
  void show_again(bool screen_was_left) override {
    if (!shown) return;
    console::SignalsHeld held;
    if (presenter->restore_screen(screen_was_left) && frame) {
      presenter->present(*frame, *layers);
      dirty = false;
    }
  }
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
// its layers: the drawing without the texts, where patterned lines alone drew, and the texts.
class DisplayScreen : public GraphicsDevice {
 public:
  DisplayScreen() : raster_(kWidth, kHeight), layers_(kWidth, kHeight) {
    display().frame = &raster_;
    display().layers = &layers_;
  }
  ~DisplayScreen() override {
    if (display().frame == &raster_) {
      display().frame = nullptr;
      display().layers = nullptr;
    }
  }
  int max_x() const override { return kWidth - 1; }
  int max_y() const override { return kHeight - 1; }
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

 private:
  Raster raster_;
  ScreenLayers layers_;
};

DisplayKind find_display() {
  console::Console& screen = console::console();
  const char* term = std::getenv("TERM");
  const bool terminal = screen.screen_is_terminal() && !(term && std::string(term) == "dumb");
  if (terminal) {
    console::TerminalAnswers answers = screen.probe_terminal(kTerminalProbe, kProbeDeadlineMs);
    display().cell = {answers.cell_width, answers.cell_height};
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
  auto screen = std::make_unique<DisplayScreen>();
  d.dirty = true;
  return screen;
}

void restore_text_mode() { display().leave(); }

}  // namespace

const ScreenProvider& display_screens() {
  static const ScreenProvider provider = {detect, open, restore_text_mode};
  return provider;
}
