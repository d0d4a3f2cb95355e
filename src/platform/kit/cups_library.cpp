/*
 * Loads libcups on the first call, looks up the listed functions by name, and hands out one shared
 * table, or nullptr if the load or a lookup failed.
 */
#include "cups_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

struct LoadedLibrary {
  std::optional<CupsLibrary> functions;
  std::string problem;
};

LoadedLibrary load() {
  LoadedLibrary loaded;
  // Never closed: libcups keeps its settings and connections for the rest of the run.
  void* handle = dlopen(kCupsLibraryFile, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    loaded.problem = error != nullptr ? error : std::string(kCupsLibraryFile) + " cannot be loaded";
    return loaded;
  }
  CupsLibrary functions;
  std::string missing;
// The lookup carries on past a missing function, so the message names them all, separated by
// commas.
#define RIZE_CUPS_LIBRARY_LOOKUP(name)                                             \
  functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(handle, #name)); \
  if (functions.name == nullptr) missing += std::string(missing.empty() ? "" : ", ") + #name;
  RIZE_CUPS_LIBRARY_FUNCTIONS(RIZE_CUPS_LIBRARY_LOOKUP)
#undef RIZE_CUPS_LIBRARY_LOOKUP
  if (!missing.empty()) {
    loaded.problem = std::string(kCupsLibraryFile) + " lacks " + missing;
    return loaded;
  }
  loaded.functions = functions;
  return loaded;
}

}  // namespace

const CupsLibrary* cups_library() {
  // A static's initializer runs once, even with concurrent callers, so a failure is reported once
  // and not retried.
  static const LoadedLibrary loaded = [] {
    LoadedLibrary library = load();
    if (!library.functions) {
      std::fprintf(stderr, "rize: a CUPS queue cannot be printed on: %s\n", library.problem.c_str());
    }
    return library;
  }();
  // The pointer is into the static above, so it stays valid between calls and is not the caller's
  // to free.
  return loaded.functions ? &*loaded.functions : nullptr;
}
