// What the fuzzers that read files share: a folder of this process's own to write them into.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzz_support {

// Ends the fuzzer on a fault of its own surroundings (not of the code under test).
[[noreturn]] inline void give_up(const char* fuzzer, const char* what) {
  std::fprintf(stderr, "%s: %s: %s\n", fuzzer, what, std::strerror(errno));
  std::abort();
}

// A new folder, private to this process, named `prefix`, the process number and an attempt
// number (digits and the prefix's letters only): in /dev/shm where it can be written, so that
// the files never reach a disk, else in /tmp.
inline std::string make_private_folder(const char* fuzzer, const char* prefix) {
  struct stat status {};
  const char* base =
      ::stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) && ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                                                                       : "/tmp";
  // mkdir fails on an existing name, so the folder is always a new one of this process.
  for (unsigned attempt = 0;; ++attempt) {
    std::string folder =
        std::string(base) + "/" + prefix + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    if (errno != EEXIST) give_up(fuzzer, "cannot make a folder of its own");
  }
}

}  // namespace fuzz_support
