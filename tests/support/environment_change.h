#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace rize_test {

// Sets or removes environment variables for one test and puts the old values back after it.
class EnvironmentChange {
 public:
  EnvironmentChange& set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
    if (value != nullptr) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
    return *this;
  }
  ~EnvironmentChange() {
    for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved) {
      if (saved->value) {
        setenv(saved->name.c_str(), saved->value->c_str(), 1);
      } else {
        unsetenv(saved->name.c_str());
      }
    }
  }

 private:
  struct Saved {
    std::string name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved_;
};

}  // namespace rize_test
