/*
 * Tries the path as written first. Only when nothing is there is it rebuilt from left to right,
 * each component missing under the part resolved so far being replaced by a directory entry that
 * matches it apart from case. The first component without a match ends the search.
 */
#include "file_lookup.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <memory>

namespace {

bool exists(const std::string& path) {
  // lstat does not follow a symbolic link, so a dangling one counts as existing.
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// The entry of `directory` whose name equals `name` without regard to case: the first in byte
// order when several do.
std::optional<std::string> entry_ignoring_case(const std::string& directory, const std::string& name) {
  // `directory` is empty for the first component of a relative path.
  std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(directory.empty() ? "." : directory.c_str()),
                                              closedir);
  if (!listing) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = readdir(listing.get())) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0 && (!found || *found > entry->d_name)) {
      found = entry->d_name;
    }
  }
  return found;
}

}  // namespace

std::optional<std::string> find_ignoring_case(const std::string& path) {
  if (path.empty()) return std::nullopt;
  if (exists(path)) return path;
  std::string resolved = path[0] == '/' ? "/" : "";
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t slash = path.find('/', start);
    std::size_t end = slash == std::string::npos ? path.size() : slash;
    std::string component = path.substr(start, end - start);
    if (!component.empty()) {
      std::string candidate = resolved + component;
      if (component != "." && component != ".." && !exists(candidate)) {
        std::optional<std::string> entry = entry_ignoring_case(resolved, component);
        if (!entry) return std::nullopt;
        candidate = resolved + *entry;
      }
      resolved = candidate;
      // Leaves `resolved` ready for the next name to be appended; repeated slashes shrink to one,
      // so "A//b" may give "a/b".
      if (slash != std::string::npos) resolved += '/';
    }
    start = end + 1;
  }
  return resolved;
}
