// A test-results file read line by line as a DOS program reads a text file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The line buffer of the reader: a line is read at most LINE_LENGTH - 1 characters at a time.
inline constexpr int LINE_LENGTH = 81;

// One line as read: its characters without the line end, and whether a line end closed it. The
// characters stay valid until the next read; they may hold NUL bytes, which end the line's text
// for every use that treats it as a C string.
struct LineView {
  const char* text = nullptr;
  std::size_t length = 0;
  bool line_end = false;

  // The line as the C library's fgets gives it: the characters, then "\n" when a line end closed
  // the line, then the terminator. `line` holds LINE_LENGTH characters.
  void copy_to(char (&line)[LINE_LENGTH]) const;
};

class TextFile {
 public:
  // Opens the regular file at `path` for reading; nothing when it cannot be.
  static std::unique_ptr<TextFile> open(const std::string& path);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Reads the next line as fgets(line, LINE_LENGTH, file) reads it from a file opened in text
  // mode: up to and including the line end, at most LINE_LENGTH - 1 characters, so a longer line
  // is read as several; CR LF is one line end, and a lone LF is one too; a Ctrl+Z ends the file.
  // False at the end of the file.
  bool next_line(LineView& line);

  // Back to the start of the file.
  void rewind();

  // Lines read since the file was opened or rewound.
  std::uint64_t lines_read() const { return lines_read_; }

 private:
  explicit TextFile(int fd);
  void fill();

  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // next unread byte
  std::size_t end_ = 0;    // end of the bytes held
  bool at_end_ = false;    // nothing more to read from the file
  std::uint64_t lines_read_ = 0;
};
