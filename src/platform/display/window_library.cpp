/*
 * Opens the SDL2 shared library at run time and fills a table of function pointers from it, all or
 * nothing. The first call of window_library does the loading and reports a failure; later calls
 * reuse that outcome, so a failed load is not tried again.
 */
#include "window_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

// The loaded library, or what kept it from loading.
struct LoadedLibrary {
  // Set only when each listed function was found; otherwise `problem` holds the reason.
  std::optional<WindowLibrary> functions;
  std::string problem;
};

LoadedLibrary load() {
  LoadedLibrary loaded;
  // Never closed: SDL's video, once started, stays started for the rest of the run.
  void* handle = dlopen(kWindowLibraryFile, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    loaded.problem = error != nullptr ? error : std::string(kWindowLibraryFile) + " cannot be loaded";
    return loaded;
  }
  WindowLibrary functions;
  // Gathers all absent names before giving up, so one message lists them together.
  std::string missing;
#define RIZE_WINDOW_LIBRARY_LOOKUP(name)                                                      \
  functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(handle, "SDL_" #name)); \
  if (functions.name == nullptr) missing += std::string(missing.empty() ? "" : ", ") + "SDL_" #name;
  RIZE_WINDOW_LIBRARY_FUNCTIONS(RIZE_WINDOW_LIBRARY_LOOKUP)
#undef RIZE_WINDOW_LIBRARY_LOOKUP
  if (!missing.empty()) {
    loaded.problem = std::string(kWindowLibraryFile) + " lacks " + missing;
    return loaded;
  }
  loaded.functions = functions;
  return loaded;
}

}  // namespace

const WindowLibrary* window_library() {
  static const LoadedLibrary loaded = [] {
    LoadedLibrary library = load();
    if (!library.functions) {
      std::fprintf(stderr, "rize: the graph cannot be shown in a desktop window: %s\n", library.problem.c_str());
    }
    return library;
  }();
  // Points into the static above, so callers must not free it.
  return loaded.functions ? &*loaded.functions : nullptr;
}
