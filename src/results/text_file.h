// A test-results file read line by line as a DOS program reads a text file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

// The line buffer of the reader: a line is read at most LINE_LENGTH - 1 characters at a time.
inline constexpr int LINE_LENGTH = 81;
inline constexpr std::size_t LINE_PADDING = 8;

// One line as read: its characters without the line end, and whether a line end closed it. The
// characters stay valid until the next read; they may hold NUL bytes, which end the line's text
// for every use that treats it as a C string. At least LINE_PADDING readable bytes follow them,
// so that a scanner may read whole words.
struct LineView {
  const char* text = nullptr;
  std::size_t length = 0;
  bool line_end = false;

  // The line as the C library's fgets gives it: the characters, then "\n" when a line end closed
  // the line, then the terminator. `line` holds LINE_LENGTH characters.
  void copy_to(char (&line)[LINE_LENGTH]) const;
};

// Removes the line end that closes `line`, a C string, when one does.
inline void remove_line_end(char* line) {
  const std::size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
}

// Each reader on its own cache lines: readers in different threads write their positions for every
// line, and sharing a line would make every one of those writes a miss for the others.
class alignas(64) TextFile {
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
  bool next_line(LineView& line) {
    // Most lines are found in the bytes already held; the rest of the work is out of line.
    if (end_ - begin_ > LINE_LENGTH) {
      const char* start = buffer_.get() + begin_;
      if (const void* found = std::memchr(start, '\n', LINE_LENGTH)) {
        if (take_line(start, static_cast<const char*>(found), line)) return true;
      }
    }
    return next_line_slowly(line);
  }

  // The characters of the line from `start` that ends at the line feed `line_feed`, when the line
  // fits one read (LINE_LENGTH - 1 characters, its line end, CR LF or LF, counted as one); else -1.
  static std::ptrdiff_t fitting_line_length(const char* start, const char* line_feed) {
    std::ptrdiff_t length = (line_feed - start) - (line_feed > start && line_feed[-1] == '\r');
    return length <= LINE_LENGTH - 2 ? length : -1;
  }

  // Passes over up to `limit` lines in a row that do not begin with `mark`, as next_line would
  // read them (a long line in its parts), and gives their number. It stops early, at 0 lines
  // even, wherever next_line is needed to tell (a line beginning with `mark`, the end of the
  // bytes held).
  std::uint32_t skip_lines_not_beginning_with(char mark, std::uint32_t limit);

  // The next unread bytes, when more than a whole line's worth (LINE_LENGTH bytes) is held, for
  // a reader that finds the line's end itself; else nothing. A scan that runs on past the held
  // bytes meets stale file data and at worst the zero padding after the buffer, never its end. skip_line then passes
  // over the line of `bytes` bytes (its line end included) as next_line would have.
  const char* held_bytes() const { return end_ - begin_ > LINE_LENGTH ? buffer_.get() + begin_ : nullptr; }
  void skip_line(std::size_t bytes) {
    begin_ += bytes;
    ++lines_read_;
  }

  // Back to the start of the file.
  void rewind() { seek(0, 0); }

  // Goes on reading at byte `offset`, a line start where `lines_read` lines had been read.
  void seek(std::uint64_t offset, std::uint64_t lines_read);

  // The byte of the file next_line reads from next.
  std::uint64_t offset() const { return file_offset_ - (end_ - begin_); }

  // Another reader of the same file, with its own position and buffer, at its start; nothing
  // when the system gives no second descriptor.
  std::unique_ptr<TextFile> another_reader() const;

  // Ends the file, as this reader sees it, at byte `end`, a line start.
  void end_at(std::uint64_t end) { read_end_ = end; }

  // The open file, for reads of its own.
  int descriptor() const { return fd_; }

  // The file's length in bytes.
  std::uint64_t size() const;

  // Lines read since the file was opened or rewound.
  std::uint64_t lines_read() const { return lines_read_; }

  // True when `path` names this file (through symbolic links, or as another of its names).
  bool is_named_by(const char* path) const;
  // True when `file` (as stat gives it) is this file.
  bool is_file(const struct stat& file) const;

 private:
  explicit TextFile(int fd);
  void fill();
  bool next_line_slowly(LineView& line);
  // Takes the line from `start` to `line_feed` as the next line, when it fits one read.
  bool take_line(const char* start, const char* line_feed, LineView& line) {
    std::ptrdiff_t length = fitting_line_length(start, line_feed);
    if (length < 0) return false;
    line = {start, static_cast<std::size_t>(length), true};
    begin_ += static_cast<std::size_t>(line_feed - start) + 1;
    ++lines_read_;
    return true;
  }

  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // next unread byte
  std::size_t end_ = 0;    // end of the bytes held
  bool at_end_ = false;    // nothing more to read from the file
  std::uint64_t file_offset_ = 0;  // the byte of the file after the bytes held
  std::uint64_t lines_read_ = 0;
  std::uint64_t read_end_ = UINT64_MAX;  // the reader reads no byte from here on
};
