// The framebuffer in an SDL2 window: colour numbers turned into the EGA colours, scaled by a
// whole factor with nearest-neighbour pixels, and the keys typed into the window as PC keys.
#include "window_presenter.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cp437.h"
#include "desktop_answers.h"
#include "window_library.h"

namespace {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
// Left free on each axis of the desktop's usable area for the window frame when choosing the scale.
constexpr int kDesktopRoom = 48;
// How long a desktop may take to answer before the graph goes to the terminal instead: a local
// server answers within a millisecond, one forwarded over ssh within a network round trip, so
// this is far beyond either on a loaded machine, and still a short pause for a desktop that is gone.
constexpr std::chrono::milliseconds kDesktopAnswerDeadline{2000};

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

// The path of the Wayland socket the environment names, where libwayland can find it without
// complaining on stderr: an absolute WAYLAND_DISPLAY, or a relative one with XDG_RUNTIME_DIR set;
// empty when there is none.
std::string wayland_socket_path() {
  const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
  if (wayland_display == nullptr || wayland_display[0] == '\0') return {};
  if (wayland_display[0] == '/') return wayland_display;
  if (!is_set("XDG_RUNTIME_DIR")) return {};
  return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + wayland_display;
}

// The desktops the environment names and that answer: the SDL video drivers, best first (empty
// when none), and the connections they answered on, held until SDL has connected.
struct AnsweringDesktops {
  std::string drivers;
  DesktopConnection wayland;
  DesktopConnection x11;
};

AnsweringDesktops answering_desktops() {
  AnsweringDesktops desktops;
  const std::string wayland_socket = wayland_socket_path();
  if (!wayland_socket.empty()) desktops.wayland = wayland_display_answers(wayland_socket, kDesktopAnswerDeadline);
  if (is_set("DISPLAY")) desktops.x11 = x_display_answers(std::getenv("DISPLAY"), kDesktopAnswerDeadline);
  if (desktops.wayland) desktops.drivers = "wayland";
  if (desktops.x11) desktops.drivers += desktops.drivers.empty() ? "x11" : ",x11";
  return desktops;
}

void discard_log_message(void*, int, SDL_LogPriority, const char*) {}

// Ends SDL's video, and SDL as a whole when nothing else of it is in use.
void stop_video(const WindowLibrary& sdl) {
  sdl.QuitSubSystem(SDL_INIT_VIDEO);
  if (sdl.WasInit(SDL_INIT_EVERYTHING) == 0) sdl.Quit();
}

// Keeps the window's libraries from starting helper programs or writing caches, where the user
// has not chosen otherwise: the window is drawn by SDL's own pixels, not through OpenGL (which
// would write Mesa's shader cache), and with no session bus to be found, D-Bus gives up instead
// of running dbus-launch from PATH.
void keep_libraries_to_themselves(const WindowLibrary& sdl) {
  sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  if (!is_set("DBUS_SESSION_BUS_ADDRESS")) {
    // The session bus where D-Bus itself looks for it first; a missing one is a plain failure.
    const std::string runtime_directory =
        is_set("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "/run/user/" + std::to_string(getuid());
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + runtime_directory + "/bus").c_str(), 1);
  }
}

// SDL opens the X input method in the locale the environment names, and the input method gives
// no text for a character outside that locale's character set, nor for any key in a locale that
// Xlib does not know. Where the environment names no UTF-8 character type, SDL's video starts
// with LC_ALL set to C.UTF-8, which Xlib knows and which holds every character; the variable is
// as it was again once the video has started, and so is the program's own locale.
class Utf8InputMethodLocale {
 public:
  Utf8InputMethodLocale() {
    if (utf8_character_type("") || !utf8_character_type(kUtf8Locale)) return;
    const char* all = std::getenv("LC_ALL");
    if (all != nullptr) saved_all_ = all;
    setenv("LC_ALL", kUtf8Locale, 1);
    changed_ = true;
  }
  ~Utf8InputMethodLocale() {
    if (!changed_) return;
    if (saved_all_) {
      setenv("LC_ALL", saved_all_->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }
  Utf8InputMethodLocale(const Utf8InputMethodLocale&) = delete;
  Utf8InputMethodLocale& operator=(const Utf8InputMethodLocale&) = delete;

 private:
  static constexpr char kUtf8Locale[] = "C.UTF-8";

  // The character type named by `name` ("" for the one the environment names: LC_ALL, else
  // LC_CTYPE, else LANG) exists and is UTF-8. The program's character type is put back at once,
  // as SDL does with it; newlocale would leak a block where LOCPATH is set.
  static bool utf8_character_type(const char* name) {
    const std::string own = std::setlocale(LC_CTYPE, nullptr);
    const bool utf8 = std::setlocale(LC_CTYPE, name) != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, own.c_str());
    return utf8;
  }

  std::optional<std::string> saved_all_;
  bool changed_ = false;
};

// Starts SDL's video on exactly `drivers`, whatever SDL_VIDEODRIVER says, so that no off-screen
// driver stands in for a missing desktop. Signals stay with the program's own handlers.
bool start_video(const WindowLibrary& sdl, const std::string& drivers) {
  sdl.LogSetOutputFunction(discard_log_message, nullptr);
  keep_libraries_to_themselves(sdl);
  sdl.SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
  sdl.SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
  sdl.SetHintWithPriority(SDL_HINT_RENDER_SCALE_QUALITY, "0", SDL_HINT_OVERRIDE);
  bool started = false;
  {
    const Utf8InputMethodLocale input_method_locale;
    started = sdl.InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  if (!started) {
    stop_video(sdl);
    return false;
  }
  return true;
}

// The largest whole factor >= 1 by which a `width` x `height` window still fits the usable area
// of the first display with some room to spare; 1 when that area is unknown.
int whole_scale_factor(const WindowLibrary& sdl, int width, int height) {
  int free_width = 0;
  int free_height = 0;
  SDL_Rect usable;
  SDL_DisplayMode desktop;
  if (sdl.GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    free_width = usable.w;
    free_height = usable.h;
  } else if (sdl.GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
    free_width = desktop.w;
    free_height = desktop.h;
  } else {
    return 1;
  }
  return std::max(1, std::min((free_width - kDesktopRoom) / width, (free_height - kDesktopRoom) / height));
}

struct KeyOfKeycode {
  SDL_Keycode keycode;
  console::Key key;
};

// Keys that give no text, as the PC keyboard gives them.
constexpr std::array<KeyOfKeycode, 26> kKeysWithoutText = {{
    {SDLK_ESCAPE, {console::KEY_ESC, 0}},
    {SDLK_RETURN, {console::KEY_ENTER, 0}},
    {SDLK_KP_ENTER, {console::KEY_ENTER, 0}},
    {SDLK_BACKSPACE, {console::KEY_BACKSPACE, 0}},
    {SDLK_UP, {0, console::SCAN_UP}},
    {SDLK_DOWN, {0, console::SCAN_DOWN}},
    {SDLK_LEFT, {0, console::SCAN_LEFT}},
    {SDLK_RIGHT, {0, console::SCAN_RIGHT}},
    {SDLK_HOME, {0, console::SCAN_HOME}},
    {SDLK_END, {0, console::SCAN_END}},
    {SDLK_PAGEUP, {0, console::SCAN_PAGE_UP}},
    {SDLK_PAGEDOWN, {0, console::SCAN_PAGE_DOWN}},
    {SDLK_INSERT, {0, console::SCAN_INSERT}},
    {SDLK_DELETE, {0, console::SCAN_DELETE}},
    {SDLK_F1, {0, console::SCAN_F1}},
    {SDLK_F2, {0, console::SCAN_F1 + 1}},
    {SDLK_F3, {0, console::SCAN_F1 + 2}},
    {SDLK_F4, {0, console::SCAN_F1 + 3}},
    {SDLK_F5, {0, console::SCAN_F1 + 4}},
    {SDLK_F6, {0, console::SCAN_F1 + 5}},
    {SDLK_F7, {0, console::SCAN_F1 + 6}},
    {SDLK_F8, {0, console::SCAN_F1 + 7}},
    {SDLK_F9, {0, console::SCAN_F1 + 8}},
    {SDLK_F10, {0, console::SCAN_F10}},
    {SDLK_F11, {0, console::SCAN_F11}},
    {SDLK_F12, {0, console::SCAN_F12}},
}};

// The keypad's second meanings, which it has while Num Lock is off (and then gives no text).
constexpr std::array<KeyOfKeycode, 10> kKeypadWithoutNumLock = {{
    {SDLK_KP_8, {0, console::SCAN_UP}},
    {SDLK_KP_2, {0, console::SCAN_DOWN}},
    {SDLK_KP_4, {0, console::SCAN_LEFT}},
    {SDLK_KP_6, {0, console::SCAN_RIGHT}},
    {SDLK_KP_7, {0, console::SCAN_HOME}},
    {SDLK_KP_1, {0, console::SCAN_END}},
    {SDLK_KP_9, {0, console::SCAN_PAGE_UP}},
    {SDLK_KP_3, {0, console::SCAN_PAGE_DOWN}},
    {SDLK_KP_0, {0, console::SCAN_INSERT}},
    {SDLK_KP_PERIOD, {0, console::SCAN_DELETE}},
}};

// The PC key of a key press that gives no text; none for keys whose characters come as text,
// and for modifier keys.
std::optional<console::Key> key_without_text(const SDL_Keysym& keysym) {
  if (keysym.sym == SDLK_TAB) {
    if ((keysym.mod & KMOD_SHIFT) != 0) return console::Key{0, console::SCAN_SHIFT_TAB};
    return console::Key{'\t', 0};
  }
  for (const KeyOfKeycode& entry : kKeysWithoutText) {
    if (entry.keycode == keysym.sym) return entry.key;
  }
  if ((keysym.mod & KMOD_NUM) == 0) {
    for (const KeyOfKeycode& entry : kKeypadWithoutNumLock) {
      if (entry.keycode == keysym.sym) return entry.key;
    }
  }
  return std::nullopt;
}

// Appends the code page 437 characters of the UTF-8 `text` to `keys`. Characters the code page
// lacks and broken sequences are dropped.
void append_text_keys(std::string_view text, std::deque<console::Key>& keys) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    char32_t code_point = lead;
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code_point = lead & 0x07;
    } else if (lead >= 0x80) {
      ++at;
      continue;
    }
    bool complete = at + length <= text.size();
    for (std::size_t i = 1; complete && i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      complete = (next & 0xC0) == 0x80;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    if (!complete) {
      ++at;
      continue;
    }
    at += length;
    if (const auto character = console::cp437_from_unicode(code_point)) keys.push_back({*character, 0});
  }
}

class WindowPresenter final : public Presenter {
 public:
  explicit WindowPresenter(const WindowLibrary& sdl) : sdl_(sdl) {}
  ~WindowPresenter() override { leave(); }
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  bool enter() override;
  void present(const Raster& frame, const ScreenLayers& layers) override;
  void leave() override;
  std::optional<console::Key> poll_key(int timeout_ms) override;
  bool gives_keys() const override { return window_ != nullptr; }

 private:
  bool make_texture(int width, int height);
  void redraw();
  void close_window();
  void handle(const SDL_Event& event);
  std::optional<console::Key> take_key();

  const WindowLibrary& sdl_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int scale_ = 1;
  int frame_width_ = 0;
  int frame_height_ = 0;
  bool has_frame_ = false;  // the texture holds a presented frame
  std::deque<console::Key> keys_;  // keys taken from events and not yet returned
};

bool WindowPresenter::enter() {
  if (window_ != nullptr) return true;
  // Events of an earlier window (its closing above all) must not reach the new one.
  sdl_.FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  keys_.clear();
  scale_ = whole_scale_factor(sdl_, kScreenWidth, kScreenHeight);
  window_ = sdl_.CreateWindow("RIZE", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * scale_,
                             kScreenHeight * scale_, SDL_WINDOW_SHOWN);
  if (window_ == nullptr) return false;
  // A still 640 x 480 picture needs no graphics card: the software renderer gives the exact pixels
  // and keeps the OpenGL driver out of the process.
  renderer_ = sdl_.CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr || !make_texture(kScreenWidth, kScreenHeight)) {
    close_window();
    return false;
  }
  sdl_.RaiseWindow(window_);
  sdl_.SetWindowInputFocus(window_);
  sdl_.StartTextInput();
  redraw();
  sdl_.PumpEvents();
  return true;
}

bool WindowPresenter::make_texture(int width, int height) {
  if (texture_ != nullptr) sdl_.DestroyTexture(texture_);
  has_frame_ = false;
  texture_ = sdl_.CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (texture_ == nullptr) return false;
  sdl_.SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  frame_width_ = width;
  frame_height_ = height;
  return true;
}

// The texts are in the frame's pixels already; a window needs nothing more of them.
void WindowPresenter::present(const Raster& frame, const ScreenLayers&) {
  if (window_ == nullptr) return;
  const int width = frame.width();
  const int height = frame.rows();
  if ((width != frame_width_ || height != frame_height_ || texture_ == nullptr) && !make_texture(width, height)) {
    return;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (sdl_.LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
  const std::vector<std::uint8_t>& colours = frame.pixels();
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + static_cast<std::size_t>(y) * pitch);
    const std::uint8_t* colour = colours.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) row[x] = 0xFF000000u | kEgaPalette[colour[x] & 0x0F];
  }
  sdl_.UnlockTexture(texture_);
  has_frame_ = true;
  redraw();
  // Lets the window system take the picture now rather than at the next look for keys.
  sdl_.PumpEvents();
}

void WindowPresenter::redraw() {
  sdl_.SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  sdl_.RenderClear(renderer_);
  if (has_frame_) {
    int output_width = 0;
    int output_height = 0;
    if (sdl_.GetRendererOutputSize(renderer_, &output_width, &output_height) != 0) {
      sdl_.GetWindowSize(window_, &output_width, &output_height);
    }
    const SDL_Rect target = {(output_width - frame_width_ * scale_) / 2, (output_height - frame_height_ * scale_) / 2,
                             frame_width_ * scale_, frame_height_ * scale_};
    sdl_.RenderCopy(renderer_, texture_, nullptr, &target);
  }
  sdl_.RenderPresent(renderer_);
}

void WindowPresenter::close_window() {
  if (texture_ != nullptr) sdl_.DestroyTexture(texture_);
  if (renderer_ != nullptr) sdl_.DestroyRenderer(renderer_);
  if (window_ != nullptr) sdl_.DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  has_frame_ = false;
  frame_width_ = 0;
  frame_height_ = 0;
  keys_.clear();
}

// SDL's video stays started for the rest of the run: ending it would unload the desktop's client
// libraries, only to load them again for the next window.
void WindowPresenter::leave() { close_window(); }

void WindowPresenter::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      close_window();
      keys_.push_back({console::KEY_ESC, 0});
      break;
    case SDL_WINDOWEVENT:
      if (event.window.windowID != sdl_.GetWindowID(window_)) break;
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          close_window();
          keys_.push_back({console::KEY_ESC, 0});
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
          redraw();
          break;
        default:
          break;
      }
      break;
    case SDL_TEXTINPUT:
      append_text_keys(std::string_view(event.text.text, strnlen(event.text.text, sizeof event.text.text)), keys_);
      break;
    case SDL_KEYDOWN:
      if (const auto key = key_without_text(event.key.keysym)) keys_.push_back(*key);
      break;
    default:
      break;
  }
}

std::optional<console::Key> WindowPresenter::take_key() {
  if (keys_.empty()) return std::nullopt;
  const console::Key key = keys_.front();
  keys_.pop_front();
  return key;
}

std::optional<console::Key> WindowPresenter::poll_key(int timeout_ms) {
  if (!keys_.empty() || window_ == nullptr) return take_key();
  const Uint64 deadline = sdl_.GetTicks64() + static_cast<Uint64>(std::max(timeout_ms, 0));
  SDL_Event event;
  for (;;) {
    const Uint64 now = sdl_.GetTicks64();
    const int wait_ms = now < deadline ? static_cast<int>(deadline - now) : 0;
    const bool got_event = wait_ms > 0 ? sdl_.WaitEventTimeout(&event, wait_ms) != 0 : sdl_.PollEvent(&event) != 0;
    if (!got_event) return std::nullopt;
    handle(event);
    if (!keys_.empty() || window_ == nullptr) return take_key();
  }
}

}  // namespace

std::unique_ptr<Presenter> open_window_presenter() {
  const AnsweringDesktops desktops = answering_desktops();
  if (desktops.drivers.empty()) return nullptr;
  const WindowLibrary* sdl = window_library();
  if (sdl == nullptr || !start_video(*sdl, desktops.drivers)) return nullptr;
  return std::make_unique<WindowPresenter>(*sdl);
}
