// The counting pass: one reader from the body's start to the test's end, or the body cut into
// chunks that several threads count at once, taken in file order afterwards as one reader would
// have met their lines.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "body_scan.h"
#include "console.h"
#include "console_helpers.h"
#include "directive_line.h"
#include "reading_threads.h"

namespace {

// Checkpoints of the body: at most kMaxCheckpoints (a few tens of KB), the first ones this many
// data lines apart.
constexpr std::size_t kMaxCheckpoints = 2048;
constexpr std::uint32_t kFirstCheckpointSpacing = 256;
// The checkpoint due at no count, and a checkpoint whose place is known.
constexpr std::uint32_t kNoCheckpointDue = UINT32_MAX;
constexpr std::uint32_t kPlaceKnown = UINT32_MAX;

// Places a chunk's reader notes every kMarkSpacing data lines, from which a checkpoint inside the
// chunk is found again by reading at most that many.
constexpr std::uint32_t kMarkSpacing = 256;
// Directives a chunk notes; a chunk with more is counted again by the main thread.
constexpr std::size_t kMaxChunkDirectives = 4096;
constexpr unsigned kChunksPerThread = 4;

// Passes over the next data lines (those not beginning with "*"), at most `limit` (at least 1) of
// them, and gives their number: most are passed over in runs, a line that only next_line tells is
// read. 0 when the next line is a directive, which is then in `directive`; nothing at the end of
// the file.
std::optional<std::uint32_t> pass_data_lines(TextFile& file, std::uint32_t limit, LineView& directive) {
  if (const std::uint32_t data_lines = file.skip_lines_not_beginning_with('*', limit)) return data_lines;
  if (!file.next_line(directive)) return std::nullopt;
  return directive.length == 0 || directive.text[0] != '*' ? 1 : 0;
}

// A charge or trickle phase switched on: the first, after some data lines, is where the charge
// curve starts.
bool starts_charge_phase(const Directive& directive) {
  return (directive.kind == DirectiveKind::charge || directive.kind == DirectiveKind::trickle) && directive.on_off == 1;
}

// A directive that the count takes, read by the chunk's worker.
struct ChunkDirective {
  std::uint32_t data_lines_before;  // data lines of the chunk before the directive
  std::uint64_t offset;             // the line start after it
  std::uint64_t lines_read;         // lines of the chunk up to and including it
  Directive directive;
};

struct ChunkMark {
  std::uint32_t data_lines;  // data lines of the chunk before `offset`
  std::uint64_t offset;
  std::uint64_t lines_read;  // lines of the chunk before `offset`
};

// One part of the body, from a line start to the next chunk's start, as a worker counted it.
struct BodyChunk {
  std::uint64_t start = 0, end = 0;
  std::vector<ChunkDirective> directives;
  std::vector<ChunkMark> marks;
  std::uint32_t data_lines = 0;
  std::uint64_t lines_read = 0;
  std::uint64_t end_offset = 0;     // where its reader stopped
  bool file_ended = false;          // the file (a Ctrl+Z) ended inside the chunk
  bool too_many_directives = false;
  // The line of its last directive noted when that one has an unknown word, for the message.
  char unknown_directive_line[LINE_LENGTH] = "";
  std::atomic<bool> done = false;
};

// What a directive met in a chunk does to the count, whatever came before the chunk. Checks that
// fail and the test's end stop the count there; a start resets it; a phase switched on may start
// the charge curve; any other directive that passes its checks changes nothing.
enum class DirectiveEffect { stops_the_count, starts_the_test, may_start_the_charge, none };

DirectiveEffect effect_of(const Directive& directive) {
  if (directive.kind == DirectiveKind::unknown) return DirectiveEffect::stops_the_count;
  if (directive.on_off != 0 && directive.on_off != 1) return DirectiveEffect::stops_the_count;
  if (directive.kind == DirectiveKind::test_switch) {
    return directive.on_off == 0 ? DirectiveEffect::stops_the_count : DirectiveEffect::starts_the_test;
  }
  if (directive.channel >= 2) return DirectiveEffect::stops_the_count;
  return starts_charge_phase(directive) ? DirectiveEffect::may_start_the_charge : DirectiveEffect::none;
}

// Which directives a chunk's reader notes, so that a chunk dense with directives keeps few: every
// one that stops the count or starts the test, and of the phases switched on only those that may
// still start the charge curve. The curve starts at the first such phase after the test's start
// while no data line came before it; so after one that data lines of the chunk precede (since the
// chunk's start or its latest start directive) the curve has started, and of those that no data
// line of the chunk precedes only the first counts, as the ones after it find the same count.
class NotedDirectives {
 public:
  // From a start directive after `data_lines` data lines of the chunk on.
  explicit NotedDirectives(std::uint32_t data_lines = 0) : data_lines_at_reset_(data_lines) {}

  // True when a directive of `effect` after `data_lines` data lines of the chunk is noted.
  bool notes(DirectiveEffect effect, std::uint32_t data_lines) {
    if (effect == DirectiveEffect::none) return false;
    if (effect != DirectiveEffect::may_start_the_charge) return true;
    const bool after_data_lines = data_lines != data_lines_at_reset_;
    if (charge_phase_settled_ || (charge_phase_noted_ && !after_data_lines)) return false;
    charge_phase_noted_ = true;
    charge_phase_settled_ = after_data_lines;
    return true;
  }

 private:
  std::uint32_t data_lines_at_reset_;
  bool charge_phase_noted_ = false;
  bool charge_phase_settled_ = false;
};

// Reads `chunk` with `reader` and notes its marks, its counts and the directives that change the
// count (the first that stops it, and nothing after it).
void count_chunk(TextFile& reader, BodyChunk& chunk) {
  reader.seek(chunk.start, 0);
  reader.end_at(chunk.end);
  LineView view;
  char line[LINE_LENGTH];
  NotedDirectives noted;
  bool stopped = false;
  while (const std::optional<std::uint32_t> data_lines =
             pass_data_lines(reader, kMarkSpacing - chunk.data_lines % kMarkSpacing, view)) {
    if (*data_lines > 0) {
      chunk.data_lines += *data_lines;
      if (chunk.data_lines % kMarkSpacing == 0) {
        chunk.marks.push_back({chunk.data_lines, reader.offset(), reader.lines_read()});
      }
      continue;
    }
    view.copy_to(line);
    const Directive directive = read_directive(line);
    const DirectiveEffect effect = effect_of(directive);
    if (!noted.notes(effect, chunk.data_lines)) continue;
    if (chunk.directives.size() == kMaxChunkDirectives) {
      chunk.too_many_directives = true;
      break;
    }
    chunk.directives.push_back({chunk.data_lines, reader.offset(), reader.lines_read(), directive});
    if (effect == DirectiveEffect::starts_the_test) {
      noted = NotedDirectives(chunk.data_lines);
    } else if (effect == DirectiveEffect::stops_the_count) {
      if (directive.kind == DirectiveKind::unknown) std::memcpy(chunk.unknown_directive_line, line, sizeof line);
      stopped = true;
      break;
    }
  }
  chunk.lines_read = reader.lines_read();
  chunk.end_offset = reader.offset();
  chunk.file_ended = !stopped && chunk.end_offset < chunk.end;
}

// The first line start at or after `offset` and before `end`, or `end`: the byte after a line
// feed, since next_line never reads across one.
std::uint64_t line_start_from(int fd, std::uint64_t offset, std::uint64_t end) {
  if (offset == 0) return 0;
  char block[4096];
  for (std::uint64_t at = offset - 1; at < end;) {
    const ssize_t got = pread(fd, block, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, end - at)),
                              static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return end;
    if (const void* found = std::memchr(block, '\n', static_cast<std::size_t>(got))) {
      return std::min(end, at + static_cast<std::uint64_t>(static_cast<const char*>(found) - block) + 1);
    }
    at += static_cast<std::uint64_t>(got);
  }
  return end;
}

// The body from `file`'s place to its end cut at line starts near equal shares, into at most
// `wanted` chunks, and the workers' turns at them.
struct ChunkedBody {
  ChunkedBody(const TextFile& file, int fd, std::size_t wanted) : lines_before(file.lines_read()) {
    const std::uint64_t body_start = file.offset();
    const std::uint64_t body_end = std::max(body_start, file.size());
    std::vector<std::uint64_t> starts{body_start};
    for (std::size_t i = 1; i < wanted; ++i) {
      const std::uint64_t share = body_start + (body_end - body_start) * i / wanted;
      const std::uint64_t start = line_start_from(fd, std::max(share, starts.back() + 1), body_end);
      if (start >= body_end) break;
      starts.push_back(start);
    }
    count = starts.size();
    chunks = std::make_unique<BodyChunk[]>(count);
    for (std::size_t i = 0; i < count; ++i) {
      chunks[i].start = starts[i];
      chunks[i].end = i + 1 < count ? starts[i + 1] : UINT64_MAX;
    }
  }

  std::uint64_t lines_before;  // lines read before the first chunk
  std::size_t count;
  std::unique_ptr<BodyChunk[]> chunks;
  std::atomic<std::size_t> next_chunk = 0;  // the chunk the next free worker counts
};

// Sets the place of `checkpoint`, which lies in `chunk` after as many of the chunk's data lines
// as its lines_read holds, reading from the chunk's last mark before it; `lines_before` lines
// come before the chunk.
void find_place(TextFile& reader, const BodyChunk& chunk, std::uint64_t lines_before, BodyCheckpoint& checkpoint) {
  const auto target = static_cast<std::uint32_t>(checkpoint.lines_read);
  ChunkMark from{0, chunk.start, 0};
  auto after = std::upper_bound(chunk.marks.begin(), chunk.marks.end(), target,
                                [](std::uint32_t lines, const ChunkMark& mark) { return lines < mark.data_lines; });
  if (after != chunk.marks.begin()) from = *std::prev(after);
  reader.end_at(UINT64_MAX);
  reader.seek(from.offset, lines_before + from.lines_read);
  LineView view;
  for (std::uint32_t remaining = target - from.data_lines; remaining > 0;) {
    const std::optional<std::uint32_t> data_lines = pass_data_lines(reader, remaining, view);
    if (!data_lines) break;
    remaining -= *data_lines;
  }
  checkpoint.offset = reader.offset();
  checkpoint.lines_read = reader.lines_read();
}

// The counting pass over one body, with the count so far.
class BodyCounter {
 public:
  explicit BodyCounter(TextFile& file) : file_(file) {}

  BodyCount count(unsigned threads) {
    const std::uint64_t body_bytes = file_.size() - std::min(file_.size(), file_.offset());
    if (threads == 0) threads = reading_threads_for(allowed_cpu_count(), body_bytes);
    if (threads <= 1 || !count_in_chunks(threads)) count_lines_to_end();
    return std::move(count_);
  }

 private:
  void count_lines_to_end();
  bool count_in_chunks(unsigned threads);
  void start_chunk_workers(std::vector<std::unique_ptr<TextFile>>& readers, ChunkedBody& body);
  void take_chunks_in_order(ChunkedBody& body);
  bool take_chunk(const BodyChunk& chunk, std::uint32_t index, std::uint64_t lines_before);
  void count_chunk_run(std::uint32_t count, std::uint32_t index, std::uint32_t& counted);
  void find_checkpoint_places(std::vector<std::unique_ptr<TextFile>>& readers, const ChunkedBody& body);
  void count_data_lines(std::uint32_t count);
  // Takes `directive`, read from `line`, after which the body goes on at `offset` with
  // `lines_read` lines read: true at the end of the test. A bad directive ends the run.
  bool take_directive(const Directive& directive, const char* line, std::uint64_t offset, std::uint64_t lines_read);
  // Ends the run with `message`, once the threads counting the body have stopped.
  [[noreturn]] void fail(std::string_view message);
  // Keeps `checkpoint`; one whose place is still to be found names in `chunk` the part of the
  // body it lies in.
  void keep_checkpoint(const BodyCheckpoint& checkpoint, std::uint32_t chunk = kPlaceKnown);

  TextFile& file_;
  BodyCount count_;
  // Checkpoints are kept at least checkpoint_spacing_ data lines apart; when they reach their
  // bound, every other one is dropped and the spacing doubled, so that any body keeps a few
  // thousand.
  std::uint32_t checkpoint_spacing_ = 0;
  std::uint32_t next_checkpoint_at_ = kNoCheckpointDue;  // none before a start directive
  // For each checkpoint, while the body is counted in chunks, the chunk whose reader finds its
  // place; kPlaceKnown when it is known.
  std::vector<std::uint32_t> checkpoint_chunks_;
  // Data lines to count before the next dot: one at each count where count + 1 is a multiple of
  // 300.
  std::uint32_t lines_to_dot_ = 299;
  std::vector<std::jthread> workers_;
};

void BodyCounter::count_lines_to_end() {
  LineView view;
  char line[LINE_LENGTH];
  for (;;) {
    // Runs of data lines end at the next dot and the next checkpoint.
    std::uint32_t limit = lines_to_dot_;
    if (next_checkpoint_at_ != kNoCheckpointDue) limit = std::min(limit, next_checkpoint_at_ - count_.data_lines);
    const std::optional<std::uint32_t> data_lines = pass_data_lines(file_, limit, view);
    if (!data_lines) return;
    if (*data_lines > 0) {
      count_data_lines(*data_lines);
      if (count_.data_lines == next_checkpoint_at_) {
        keep_checkpoint({file_.offset(), file_.lines_read(), count_.data_lines});
      }
      continue;
    }
    view.copy_to(line);
    if (take_directive(read_directive(line), line, file_.offset(), file_.lines_read())) return;
  }
}

bool BodyCounter::count_in_chunks(unsigned threads) {
  std::vector<std::unique_ptr<TextFile>> readers;
  for (unsigned i = 0; i < threads; ++i) {
    std::unique_ptr<TextFile> reader = file_.another_reader();
    if (!reader) break;
    readers.push_back(std::move(reader));
  }
  if (readers.size() < 2) return false;
  ChunkedBody body(file_, readers[0]->descriptor(), readers.size() * kChunksPerThread);
  start_chunk_workers(readers, body);
  take_chunks_in_order(body);
  workers_.clear();
  if (!checkpoint_chunks_.empty()) find_checkpoint_places(readers, body);
  return true;
}

void BodyCounter::start_chunk_workers(std::vector<std::unique_ptr<TextFile>>& readers, ChunkedBody& body) {
  for (std::unique_ptr<TextFile>& reader : readers) {
    workers_.emplace_back([&body, file = reader.get()](std::stop_token stop) {
      while (!stop.stop_requested()) {
        const std::size_t i = body.next_chunk.fetch_add(1);
        if (i >= body.count) return;
        count_chunk(*file, body.chunks[i]);
        body.chunks[i].done.store(true, std::memory_order_release);
        body.chunks[i].done.notify_all();
      }
    });
  }
}

// Takes the chunks in file order up to the test's end, and leaves the file there.
void BodyCounter::take_chunks_in_order(ChunkedBody& body) {
  std::uint64_t lines_before_chunk = body.lines_before;
  for (std::size_t i = 0; i < body.count; ++i) {
    BodyChunk& chunk = body.chunks[i];
    chunk.done.wait(false, std::memory_order_acquire);
    if (chunk.too_many_directives) {
      // Counted here from its start on, keeping to a bounded memory.
      workers_.clear();
      file_.seek(chunk.start, lines_before_chunk);
      count_lines_to_end();
      return;
    }
    if (take_chunk(chunk, static_cast<std::uint32_t>(i), lines_before_chunk)) return;
    lines_before_chunk += chunk.lines_read;
    if (chunk.file_ended || i + 1 == body.count) {
      file_.seek(chunk.end_offset, lines_before_chunk);
      return;
    }
  }
}

// Takes the counts and directives of `chunk`, the index-th, after `lines_before` lines: true when
// one of its directives ended the test, the file then left after it.
bool BodyCounter::take_chunk(const BodyChunk& chunk, std::uint32_t index, std::uint64_t lines_before) {
  std::uint32_t counted = 0;  // data lines of the chunk taken so far
  for (const ChunkDirective& directive : chunk.directives) {
    count_chunk_run(directive.data_lines_before - counted, index, counted);
    const std::uint64_t lines_read = lines_before + directive.lines_read;
    if (take_directive(directive.directive, chunk.unknown_directive_line, directive.offset, lines_read)) {
      file_.seek(directive.offset, lines_read);
      return true;
    }
  }
  count_chunk_run(chunk.data_lines - counted, index, counted);
  return false;
}

// Counts `count` data lines of the index-th chunk after the `counted` taken before. A run that
// reaches the next checkpoint leaves its place to be found in the chunk: the checkpoint holds the
// chunk's data lines before it in its lines_read meanwhile.
void BodyCounter::count_chunk_run(std::uint32_t count, std::uint32_t index, std::uint32_t& counted) {
  while (count > 0) {
    std::uint32_t part = count;
    if (next_checkpoint_at_ != kNoCheckpointDue) part = std::min(part, next_checkpoint_at_ - count_.data_lines);
    count_data_lines(part);
    counted += part;
    count -= part;
    if (count_.data_lines == next_checkpoint_at_) keep_checkpoint({0, counted, count_.data_lines}, index);
  }
}

// Finds the places of the checkpoints inside chunks, shared among the readers' threads.
void BodyCounter::find_checkpoint_places(std::vector<std::unique_ptr<TextFile>>& readers, const ChunkedBody& body) {
  std::vector<std::uint64_t> lines_before(body.count);
  for (std::size_t i = 0, lines = body.lines_before; i < body.count; lines += body.chunks[i].lines_read, ++i) {
    lines_before[i] = lines;
  }
  std::atomic<std::size_t> next_checkpoint = 0;
  for (std::unique_ptr<TextFile>& reader : readers) {
    workers_.emplace_back([&, file = reader.get()] {
      for (std::size_t c; (c = next_checkpoint.fetch_add(1)) < count_.checkpoints.size();) {
        const std::uint32_t chunk = checkpoint_chunks_[c];
        if (chunk == kPlaceKnown) continue;
        find_place(*file, body.chunks[chunk], lines_before[chunk], count_.checkpoints[c]);
        checkpoint_chunks_[c] = kPlaceKnown;
      }
    });
  }
  workers_.clear();
  checkpoint_chunks_.clear();
}

void BodyCounter::count_data_lines(std::uint32_t count) {
  count_.data_lines += count;
  if (count < lines_to_dot_) {
    lines_to_dot_ -= count;
    return;
  }
  const std::uint32_t beyond = count - lines_to_dot_;
  for (std::uint32_t dot = 0; dot <= beyond / 300; ++dot) console::console().write_progress(".");
  lines_to_dot_ = 300 - beyond % 300;
}

bool BodyCounter::take_directive(const Directive& directive, const char* line, std::uint64_t offset,
                                 std::uint64_t lines_read) {
  if (directive.kind == DirectiveKind::test_switch) {
    if (directive.on_off != 0 && directive.on_off != 1) fail("bad battery_test on/off data");
    if (directive.on_off == 0) return true;
    // The test starts here: the lines before it, and a charge phase among them, do not count.
    count_.data_lines = 0;
    count_.charge_start = 0;
    lines_to_dot_ = 299;
    count_.start_directive_line = lines_read;
    count_.checkpoints.clear();
    checkpoint_chunks_.clear();
    checkpoint_spacing_ = kFirstCheckpointSpacing;
    keep_checkpoint({offset, lines_read, 0});
    return false;
  }
  const char* phase = directive.kind == DirectiveKind::charge      ? "charge"
                      : directive.kind == DirectiveKind::discharge ? "discharge"
                      : directive.kind == DirectiveKind::trickle   ? "trickle"
                                                                   : nullptr;
  if (!phase) {
    console::Console& screen = console::console();
    screen.write("->");
    screen.write(line);
    fail("  is a bad directive");
  }
  if (directive.on_off != 0 && directive.on_off != 1) fail(std::string("bad ") + phase + " on/off data");
  if (directive.channel >= 2) fail(std::string("bad ") + phase + " channel data");
  if (starts_charge_phase(directive) && count_.charge_start == 0) count_.charge_start = count_.data_lines;
  return false;
}

void BodyCounter::fail(std::string_view message) {
  workers_.clear();
  fatal_error(message);
}

void BodyCounter::keep_checkpoint(const BodyCheckpoint& checkpoint, std::uint32_t chunk) {
  std::vector<BodyCheckpoint>& checkpoints = count_.checkpoints;
  if (checkpoints.size() == kMaxCheckpoints) {
    // The first, at the start directive, stays.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < checkpoints.size(); i += 2, ++kept) {
      checkpoints[kept] = checkpoints[i];
      if (!checkpoint_chunks_.empty()) checkpoint_chunks_[kept] = checkpoint_chunks_[i];
    }
    checkpoints.resize(kept);
    if (!checkpoint_chunks_.empty()) checkpoint_chunks_.resize(kept);
    checkpoint_spacing_ *= 2;
  }
  if (chunk != kPlaceKnown && checkpoint_chunks_.empty()) checkpoint_chunks_.assign(checkpoints.size(), kPlaceKnown);
  if (!checkpoint_chunks_.empty()) checkpoint_chunks_.push_back(chunk);
  checkpoints.push_back(checkpoint);
  next_checkpoint_at_ = count_.data_lines + checkpoint_spacing_;
}

}  // namespace

BodyCount count_body(TextFile& file, unsigned threads) { return BodyCounter(file).count(threads); }
