// A folder of a test's own, made with mkdtemp in the system's temporary folder under a name no
// other process can have taken or guessed, and removed with all it holds when the test is done.
#pragma once

#include <filesystem>
#include <string>

namespace rize_test {

class TemporaryFolder {
 public:
  // `purpose` begins the folder's name ("rize-PURPOSE-XXXXXX"), to tell what left it if a test
  // is killed before it removes it.
  explicit TemporaryFolder(const std::string& purpose);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace rize_test
