// The window's library, SDL2, loaded when a desktop answers rather than at every start: a run in
// a pipe or a terminal then maps none of it, nor the desktop, sound and codec libraries it needs.
// SDL's headers still give the types and constants; its functions are taken from the library.
#pragma once

#include <SDL.h>

// The SDL functions the window uses, each once.
#define RIZE_WINDOW_LIBRARY_FUNCTIONS(FUNCTION)                                                          \
  FUNCTION(CreateRenderer) FUNCTION(CreateTexture) FUNCTION(CreateWindow) FUNCTION(DestroyRenderer)      \
  FUNCTION(DestroyTexture) FUNCTION(DestroyWindow) FUNCTION(FlushEvents) FUNCTION(GetDesktopDisplayMode) \
  FUNCTION(GetDisplayUsableBounds) FUNCTION(GetRendererOutputSize) FUNCTION(GetTicks64)                  \
  FUNCTION(GetWindowID) FUNCTION(GetWindowSize) FUNCTION(InitSubSystem) FUNCTION(LockTexture)            \
  FUNCTION(LogSetOutputFunction) FUNCTION(PollEvent) FUNCTION(PumpEvents) FUNCTION(Quit)                 \
  FUNCTION(QuitSubSystem) FUNCTION(RaiseWindow) FUNCTION(RenderClear) FUNCTION(RenderCopy)               \
  FUNCTION(RenderPresent) FUNCTION(SetHint) FUNCTION(SetHintWithPriority) FUNCTION(SetRenderDrawColor)   \
  FUNCTION(SetTextureScaleMode) FUNCTION(SetWindowInputFocus) FUNCTION(StartTextInput)                   \
  FUNCTION(UnlockTexture) FUNCTION(WaitEventTimeout) FUNCTION(WasInit)

// SDL's functions by their names without "SDL_": `sdl.CreateWindow(...)` is SDL_CreateWindow.
struct WindowLibrary {
#define RIZE_WINDOW_LIBRARY_MEMBER(name) decltype(&SDL_##name) name = nullptr;
  RIZE_WINDOW_LIBRARY_FUNCTIONS(RIZE_WINDOW_LIBRARY_MEMBER)
#undef RIZE_WINDOW_LIBRARY_MEMBER
};

// The file the window's library is loaded from, as its package installs it.
inline constexpr char kWindowLibraryFile[] = "libSDL2-2.0.so.0";

// The window's library, loaded by the first call and kept for the rest of the run; nullptr when it
// cannot be loaded or lacks one of the functions, which the first call says on standard error in
// one line.
const WindowLibrary* window_library();
