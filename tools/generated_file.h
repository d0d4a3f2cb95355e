// What the build-time table makers share: their error, the writing of the generated file, and
// their main.
#pragma once

#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

// A fault in the input or the output, told as "file:line: message" or "file: message".
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes the generated `text` to `path`. It is made whole before this is called, so that a failure
// leaves no file behind that the build would take for up to date.
inline void write_generated_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::remove(path.c_str());
    throw Failure(path + ": cannot be written");
  }
}

// Runs a table maker: a Failure is written on standard error under the tool's name and gives
// exit status 1.
template <typename Run>
int run_table_maker(const char* name, Run run) {
  try {
    return run();
  } catch (const Failure& failure) {
    std::cerr << name << ": " << failure.what() << "\n";
    return 1;
  }
}
