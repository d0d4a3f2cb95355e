#include "text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// Bytes a line may span in the file: LINE_LENGTH - 1 characters, one more when the line end is
// CR LF.
constexpr std::size_t kLineSpan = LINE_LENGTH;
// DOS marks the end of a text file with Ctrl+Z.
constexpr char kEndOfFile = '\x1a';

}  // namespace

void LineView::copy_to(char (&line)[LINE_LENGTH]) const {
  std::size_t n = std::min<std::size_t>(length, LINE_LENGTH - 2 + (line_end ? 0 : 1));
  std::memcpy(line, text, n);
  if (line_end) line[n++] = '\n';
  line[n] = '\0';
}

std::unique_ptr<TextFile> TextFile::open(const std::string& path) {
  // Opened without waiting, so that a named pipe cannot hold the program up before it is refused.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat status {};
  // The file is read twice, so it must be a regular file (not a directory, pipe or device).
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::unique_ptr<TextFile>(new TextFile(fd));
}

TextFile::TextFile(int fd) : fd_(fd), buffer_(new char[kBufferSize + LINE_PADDING]()) {}

TextFile::~TextFile() { close(fd_); }

bool TextFile::is_named_by(const char* path) const {
  struct stat named {};
  return stat(path, &named) == 0 && is_file(named);
}

bool TextFile::is_file(const struct stat& file) const {
  struct stat opened {};
  return fstat(fd_, &opened) == 0 && file.st_dev == opened.st_dev && file.st_ino == opened.st_ino;
}

void TextFile::fill() {
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (!at_end_ && end_ - begin_ <= kLineSpan) {
    // Read at the reader's own position, so that readers sharing the file do not move each other.
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(kBufferSize - end_, read_end_ - std::min(read_end_, file_offset_)));
    ssize_t got = wanted > 0 ? pread(fd_, buffer_.get() + end_, wanted, static_cast<off_t>(file_offset_)) : 0;
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A read error ends the file like its end does: the caller's checks then report it.
      at_end_ = true;
      break;
    }
    char* added = buffer_.get() + end_;
    if (char* stop = static_cast<char*>(std::memchr(added, kEndOfFile, static_cast<std::size_t>(got)))) {
      end_ += static_cast<std::size_t>(stop - added);
      file_offset_ += static_cast<std::uint64_t>(stop - added);
      at_end_ = true;
      break;
    }
    end_ += static_cast<std::size_t>(got);
    file_offset_ += static_cast<std::uint64_t>(got);
  }
}

bool TextFile::next_line_slowly(LineView& line) {
  if (end_ - begin_ <= kLineSpan && !at_end_) fill();
  std::size_t available = end_ - begin_;
  if (available == 0) return false;
  const char* start = buffer_.get() + begin_;
  const char* newline = static_cast<const char*>(std::memchr(start, '\n', std::min(available, kLineSpan)));
  if (newline && take_line(start, newline, line)) return true;
  // No line end within one read: the line is read in parts.
  std::size_t taken = std::min<std::size_t>(available, LINE_LENGTH - 1);
  line = {start, taken, false};
  begin_ += taken;
  ++lines_read_;
  return true;
}

namespace {

#if defined(__SSE2__)
// One bit for each line feed among the 64 bytes at `block`.
std::uint64_t line_feeds(const char* block) {
  const __m128i line_feed = _mm_set1_epi8('\n');
  std::uint64_t marks = 0;
  for (int part = 0; part < 4; ++part) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
    auto found = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feed)));
    marks |= std::uint64_t{found} << (16 * part);
  }
  return marks;
}
#endif

}  // namespace

std::uint32_t TextFile::skip_lines_not_beginning_with(char mark, std::uint32_t limit) {
  const char* const buffer = buffer_.get();
  const char* const end = buffer + end_;
  const char* p = buffer + begin_;  // start of the next line
  std::uint32_t skipped = 0;
  // A line with no line end within one read is read in parts of LINE_LENGTH - 1 characters.
  constexpr std::ptrdiff_t kPart = LINE_LENGTH - 1;
#if defined(__SSE2__)
  // The line feeds are found 64 bytes at a time, then taken one by one.
  const char* block = p;
  std::uint64_t feeds = end - block >= 64 ? line_feeds(block) : 0;
  while (skipped < limit && end - p > LINE_LENGTH && *p != mark) {
    const char* line_feed = nullptr;
    while (feeds == 0) {
      block += 64;
      if (block >= p + LINE_LENGTH) break;  // no line end within one read
      if (end - block < 64) goto done;      // the end of the bytes held is near
      feeds = line_feeds(block);
    }
    if (feeds != 0) line_feed = block + __builtin_ctzll(feeds);
    if (line_feed && fitting_line_length(p, line_feed) >= 0) {
      feeds &= feeds - 1;
      p = line_feed + 1;
    } else {
      p += kPart;
      block = p;
      feeds = end - block >= 64 ? line_feeds(block) : 0;
    }
    ++skipped;
  }
done:
#else
  while (skipped < limit && end - p > LINE_LENGTH && *p != mark) {
    const auto* line_feed = static_cast<const char*>(std::memchr(p, '\n', LINE_LENGTH));
    p = line_feed && fitting_line_length(p, line_feed) >= 0 ? line_feed + 1 : p + kPart;
    ++skipped;
  }
#endif
  begin_ = static_cast<std::size_t>(p - buffer);
  lines_read_ += skipped;
  return skipped;
}

void TextFile::seek(std::uint64_t offset, std::uint64_t lines_read) {
  file_offset_ = offset;
  begin_ = end_ = 0;
  at_end_ = false;
  lines_read_ = lines_read;
}

std::uint64_t TextFile::size() const {
  struct stat status {};
  return fstat(fd_, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

std::unique_ptr<TextFile> TextFile::another_reader() const {
  int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  return std::unique_ptr<TextFile>(new TextFile(fd));
}
