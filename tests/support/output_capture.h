#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace rize_test {

// Catches what is written to standard output and standard error while it lives.
class OutputCapture {
 public:
  OutputCapture() {
    std::fflush(nullptr);
    for (int fd : {1, 2}) {
      saved_.push_back(dup(fd));
      dup2(fileno(file_), fd);
    }
  }
  ~OutputCapture() {
    restore();
    std::fclose(file_);
  }
  // Ends the capture and returns what was written.
  std::string text() {
    restore();
    std::string text;
    std::rewind(file_);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) text.append(buffer, n);
    return text;
  }

 private:
  void restore() {
    std::fflush(nullptr);
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      dup2(saved_[i], static_cast<int>(i) + 1);
      close(saved_[i]);
    }
    saved_.clear();
  }
  std::FILE* file_ = std::tmpfile();
  std::vector<int> saved_;
};

}  // namespace rize_test
