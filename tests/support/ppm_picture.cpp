/*
 * Runs a shell command and parses the binary netpbm picture from its pipe: the magic, three header
 * numbers, then the samples in one read. The early returns leave closing the pipe to the
 * unique_ptr's deleter.
 */
#include "ppm_picture.h"

#include <cstdio>
#include <memory>

namespace {

// The next number of a netpbm header, skipping blanks and comments.
bool header_number(std::FILE* in, int& value) {
  int c = std::fgetc(in);
  for (;;) {
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = std::fgetc(in);
    if (c != '#') break;
    while (c != '\n' && c != EOF) c = std::fgetc(in);
  }
  if (c < '0' || c > '9') return false;
  value = 0;
  while (c >= '0' && c <= '9') {
    value = value * 10 + (c - '0');
    // Checked after each digit, so value * 10 + 9 stays below 2^28 and fits an int.
    if (value > 1 << 24) return false;
    c = std::fgetc(in);
  }
  return true;  // the one blank after the last number is consumed
}

}  // namespace

std::optional<Picture> picture_from_command(const std::string& command) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(popen(command.c_str(), "r"), pclose);
  if (!in) return std::nullopt;
  Picture picture;
  int max_value = 0;
  const int p = std::fgetc(in.get()), kind = std::fgetc(in.get());
  if (p != 'P' || (kind != '6' && kind != '5')) return std::nullopt;
  picture.channels = kind == '6' ? 3 : 1;
  if (!header_number(in.get(), picture.width) || !header_number(in.get(), picture.height) ||
      !header_number(in.get(), max_value) || max_value != 255) {
    return std::nullopt;
  }
  // A P6 picture 2 wide and 3 high needs 2 * 3 * 3 = 18 bytes.
  picture.samples.resize(static_cast<std::size_t>(picture.width) * picture.height * picture.channels);
  if (std::fread(picture.samples.data(), 1, picture.samples.size(), in.get()) != picture.samples.size()) {
    return std::nullopt;
  }
  // Released first so that the deleter does not close the pipe again; a non-zero exit status
  // discards even a complete picture.
  if (pclose(in.release()) != 0) return std::nullopt;
  return picture;
}
