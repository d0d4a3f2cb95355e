/*
 * Creates one directory per object and deletes it in the destructor, which ignores removal errors.
 */
#include "temporary_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

namespace rize_test {

TemporaryFolder::TemporaryFolder(const std::string& purpose) {
  // mkdtemp replaces the six X's in place, so name afterwards holds the real path.
  std::string name = (std::filesystem::temp_directory_path() / ("rize-" + purpose + "-XXXXXX")).string();
  if (!mkdtemp(name.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + name);
  path_ = name;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace rize_test
