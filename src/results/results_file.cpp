#include "results_file.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <thread>

#include "console.h"
#include "console_helpers.h"
#include "directive_line.h"
#include "file_lookup.h"
#include "header_keywords.h"
#include "reading_threads.h"

TestResults* test_results = nullptr;

namespace {

// Checkpoints of the body: at most kMaxCheckpoints (a few tens of KB), the first ones this many
// data lines apart.
constexpr std::size_t kMaxCheckpoints = 2048;
constexpr std::uint32_t kFirstCheckpointSpacing = 256;

// A charge or trickle phase switched on: the first, after some data lines, is where the charge
// curve starts.
bool starts_charge_phase(const Directive& directive) {
  return (directive.kind == DirectiveKind::charge || directive.kind == DirectiveKind::trickle) && directive.on_off == 1;
}

// Applies the ".vts" rule as DOS did: the name is cut at its last "." (with a message unless what
// follows is ".vts") except when a separator comes right after it, as in "../data"; then ".vts"
// is added and the name turned to lower case. So "old.dir/data" becomes "old.vts", as it did.
std::string with_vts_extension(std::string name) {
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    char after = dot + 1 < name.size() ? name[dot + 1] : '\0';
    // '/' separates directories here; a backslash is accepted too, as typed by DOS users.
    if (after != '\\' && after != '/') {
      std::string extension = name.substr(dot);
      bool is_vts = extension.size() == 4 && std::tolower(static_cast<unsigned char>(extension[1])) == 'v' &&
                    std::tolower(static_cast<unsigned char>(extension[2])) == 't' &&
                    std::tolower(static_cast<unsigned char>(extension[3])) == 's';
      if (!is_vts) console::console().write("  File extension of .vts substituted.\n");
      name.resize(dot);
    }
  }
  name += ".vts";
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

}  // namespace

TestResults::TestResults() = default;

TestResults::~TestResults() = default;

void TestResults::add_info_line(std::string_view text) {
  if (info_line_count >= INFO_LINE_COUNT) return;
  std::size_t length = std::min<std::size_t>(text.size(), INFO_LINE_LENGTH - 1);
  std::memcpy(info_lines[info_line_count], text.data(), length);
  info_lines[info_line_count][length] = '\0';
  ++info_line_count;
}

void TestResults::open_file(std::string name) {
  console::Console& screen = console::console();
  for (;;) {
    if (name.empty()) {
      screen.write("Enter filename (filetype .VTS assumed) ");
      name = screen.read_line(sizeof data_file_name);
    }
    if (name.empty()) fatal_error("Unable to continue without a filename.");
    name = with_vts_extension(name);
    // A name too long for the system is never cut to a different one: it cannot be opened.
    if (name.size() < sizeof data_file_name) {
      std::memcpy(data_file_name, name.c_str(), name.size() + 1);
      if (std::optional<std::string> found = find_ignoring_case(name)) fp = TextFile::open(*found);
      if (fp) return;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "*error* file \"%s\" dosn't exist, try again.\n", name.c_str());
    name.clear();
    data_file_name[0] = '\0';
  }
}

void TestResults::read_header() {
  LineView view;
  char line[LINE_LENGTH];
  for (int lead_in = 0; lead_in < 2 && fp->next_line(view); ++lead_in) {
  }
  while (fp->next_line(view)) {
    view.copy_to(line);
    if (!read_header_line(*this, line)) break;
  }
}

void TestResults::count_body() {
  console::Console& screen = console::console();
  screen.write("Reading the test results ");
  data_line_count = 0;
  charge_start = 0;
  lines_to_dot = 299;
  const std::uint64_t body_bytes = fp->size() - std::min(fp->size(), fp->offset());
  const unsigned threads = reading_threads != 0 ? reading_threads : reading_threads_for(allowed_cpu_count(), body_bytes);
  if (threads <= 1 || !count_in_chunks(threads)) count_lines_to_end();
  screen.write("\n");
  ask_for_charge_curve(charge_start);
}

void TestResults::count_lines_to_end() {
  LineView view;
  char line[LINE_LENGTH];
  for (;;) {
    // Data lines (those not beginning with "*") are only counted: most are passed over in runs,
    // which end at the next dot and the next checkpoint.
    std::uint32_t limit = lines_to_dot;
    if (next_checkpoint_at != UINT32_MAX) limit = std::min(limit, next_checkpoint_at - data_line_count);
    std::uint32_t data_lines = fp->skip_lines_not_beginning_with('*', limit);
    if (data_lines == 0) {
      if (!fp->next_line(view)) return;
      data_lines = view.length == 0 || view.text[0] != '*';
    }
    if (data_lines > 0) {
      count_data_lines(data_lines);
      if (data_line_count == next_checkpoint_at) keep_checkpoint({fp->offset(), fp->lines_read(), data_line_count});
      continue;
    }
    view.copy_to(line);
    if (take_directive(read_directive(line), line, fp->offset(), fp->lines_read())) return;
  }
}

void TestResults::count_data_lines(std::uint32_t count) {
  data_line_count += count;
  if (count < lines_to_dot) {
    lines_to_dot -= count;
    return;
  }
  const std::uint32_t beyond = count - lines_to_dot;
  for (std::uint32_t dot = 0; dot <= beyond / 300; ++dot) console::console().write_progress(".");
  lines_to_dot = 300 - beyond % 300;
}

bool TestResults::take_directive(const Directive& directive, const char* line, std::uint64_t offset,
                                 std::uint64_t lines_read) {
  if (directive.kind == DirectiveKind::test_switch) {
    if (directive.on_off != 0 && directive.on_off != 1) fail("bad battery_test on/off data");
    if (directive.on_off == 0) return true;
    // The test starts here: the lines before it, and a charge phase among them, do not count.
    data_line_count = 0;
    charge_start = 0;
    lines_to_dot = 299;
    start_directive_line = lines_read;
    checkpoints.clear();
    checkpoint_chunks.clear();
    checkpoint_spacing = kFirstCheckpointSpacing;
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
  if (starts_charge_phase(directive) && charge_start == 0) charge_start = data_line_count;
  return false;
}

void TestResults::fail(std::string_view message) {
  counting_workers.clear();
  fatal_error(message);
}

namespace {

// Places a chunk's reader notes every kMarkSpacing data lines, from which a checkpoint inside the
// chunk is found again by reading at most that many.
constexpr std::uint32_t kMarkSpacing = 256;
// Directives a chunk notes; a chunk with more is counted again by the main thread.
constexpr std::size_t kMaxChunkDirectives = 4096;
constexpr unsigned kChunksPerThread = 4;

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

// Reads `chunk` with `reader` and notes its marks, its counts and the directives that change the
// count, so that a chunk dense with directives keeps few: the first directive that stops the count
// (and nothing after it), every start, and of the phases switched on only those that may still
// start the charge curve. The curve starts at the first such phase after the test's start while no
// data line came before it; so after one that data lines of the chunk precede (since the chunk's
// start or its latest start) the curve has started, and of those that no data line of the chunk
// precedes only the first counts, as the ones after it find the same count.
void count_chunk(TextFile& reader, BodyChunk& chunk) {
  reader.seek(chunk.start, 0);
  reader.end_at(chunk.end);
  LineView view;
  char line[LINE_LENGTH];
  std::uint32_t data_lines_at_reset = 0;  // at the chunk's start or its latest start directive
  bool charge_phase_noted = false;        // since then
  bool charge_phase_settled = false;      // since then
  bool stopped = false;
  for (;;) {
    std::uint32_t data_lines =
        reader.skip_lines_not_beginning_with('*', kMarkSpacing - chunk.data_lines % kMarkSpacing);
    if (data_lines == 0) {
      if (!reader.next_line(view)) break;
      data_lines = view.length == 0 || view.text[0] != '*';
    }
    if (data_lines > 0) {
      chunk.data_lines += data_lines;
      if (chunk.data_lines % kMarkSpacing == 0) {
        chunk.marks.push_back({chunk.data_lines, reader.offset(), reader.lines_read()});
      }
      continue;
    }
    view.copy_to(line);
    const Directive directive = read_directive(line);
    const DirectiveEffect effect = effect_of(directive);
    if (effect == DirectiveEffect::none) continue;
    if (effect == DirectiveEffect::may_start_the_charge) {
      const bool after_data_lines = chunk.data_lines != data_lines_at_reset;
      if (charge_phase_settled || (charge_phase_noted && !after_data_lines)) continue;
      charge_phase_noted = true;
      charge_phase_settled = after_data_lines;
    }
    if (chunk.directives.size() == kMaxChunkDirectives) {
      chunk.too_many_directives = true;
      break;
    }
    chunk.directives.push_back({chunk.data_lines, reader.offset(), reader.lines_read(), directive});
    if (effect == DirectiveEffect::starts_the_test) {
      data_lines_at_reset = chunk.data_lines;
      charge_phase_noted = charge_phase_settled = false;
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

}  // namespace

bool TestResults::count_in_chunks(unsigned threads) {
  std::vector<std::unique_ptr<TextFile>> readers;
  for (unsigned i = 0; i < threads; ++i) {
    std::unique_ptr<TextFile> reader = fp->another_reader();
    if (!reader) break;
    readers.push_back(std::move(reader));
  }
  if (readers.size() < 2) return false;

  // The chunks' starts: line starts near equal shares of the body.
  const std::uint64_t body_start = fp->offset();
  const std::uint64_t body_end = std::max(body_start, fp->size());
  const std::uint64_t body_lines = fp->lines_read();
  const std::size_t wanted_chunks = readers.size() * kChunksPerThread;
  std::vector<std::uint64_t> starts{body_start};
  for (std::size_t i = 1; i < wanted_chunks; ++i) {
    const std::uint64_t share = body_start + (body_end - body_start) * i / wanted_chunks;
    const std::uint64_t start = line_start_from(readers[0]->descriptor(), std::max(share, starts.back() + 1), body_end);
    if (start >= body_end) break;
    starts.push_back(start);
  }
  const std::size_t chunk_count = starts.size();
  std::unique_ptr<BodyChunk[]> chunks(new BodyChunk[chunk_count]);
  for (std::size_t i = 0; i < chunk_count; ++i) {
    chunks[i].start = starts[i];
    chunks[i].end = i + 1 < chunk_count ? starts[i + 1] : UINT64_MAX;
  }

  std::atomic<std::size_t> next_chunk = 0;
  std::vector<std::jthread>& workers = counting_workers;
  for (std::unique_ptr<TextFile>& reader : readers) {
    workers.emplace_back([&, file = reader.get()](std::stop_token stop) {
      while (!stop.stop_requested()) {
        const std::size_t i = next_chunk.fetch_add(1);
        if (i >= chunk_count) return;
        count_chunk(*file, chunks[i]);
        chunks[i].done.store(true, std::memory_order_release);
        chunks[i].done.notify_all();
      }
    });
  }

  // The chunks taken in file order, as one reader would have met their lines.
  std::uint64_t lines_before_chunk = body_lines;
  bool ended = false;
  for (std::size_t i = 0; i < chunk_count && !ended; ++i) {
    BodyChunk& chunk = chunks[i];
    chunk.done.wait(false, std::memory_order_acquire);
    if (chunk.too_many_directives) {
      // Counted here from its start on, keeping to a bounded memory.
      workers.clear();
      fp->seek(chunk.start, lines_before_chunk);
      count_lines_to_end();
      break;
    }
    std::uint32_t chunk_data_lines = 0;  // of this chunk, counted so far
    auto count_run = [&](std::uint32_t count) {
      while (count > 0) {
        // A run that reaches the next checkpoint leaves its place to be found in the chunk.
        std::uint32_t part = count;
        if (next_checkpoint_at != UINT32_MAX) part = std::min(part, next_checkpoint_at - data_line_count);
        count_data_lines(part);
        chunk_data_lines += part;
        count -= part;
        if (data_line_count == next_checkpoint_at) {
          keep_checkpoint({0, chunk_data_lines, data_line_count}, static_cast<std::uint32_t>(i));
        }
      }
    };
    for (const ChunkDirective& directive : chunk.directives) {
      count_run(directive.data_lines_before - chunk_data_lines);
      if (take_directive(directive.directive, chunk.unknown_directive_line, directive.offset,
                         lines_before_chunk + directive.lines_read)) {
        fp->seek(directive.offset, lines_before_chunk + directive.lines_read);
        ended = true;
        break;
      }
    }
    if (ended) break;
    count_run(chunk.data_lines - chunk_data_lines);
    lines_before_chunk += chunk.lines_read;
    if (chunk.file_ended || i + 1 == chunk_count) {
      fp->seek(chunk.end_offset, lines_before_chunk);
      ended = true;
    }
  }
  workers.clear();
  if (checkpoint_chunks.empty()) return true;

  // The places of the checkpoints inside chunks, each read from the chunk's last mark before it.
  std::vector<std::uint64_t> chunk_lines(chunk_count);
  for (std::size_t i = 0, lines = body_lines; i < chunk_count; lines += chunks[i].lines_read, ++i) chunk_lines[i] = lines;
  std::atomic<std::size_t> next_checkpoint = 0;
  auto find_checkpoints = [&](TextFile& reader) {
    LineView view;
    for (std::size_t c; (c = next_checkpoint.fetch_add(1)) < checkpoints.size();) {
      if (checkpoint_chunks[c] == UINT32_MAX) continue;
      const BodyChunk& chunk = chunks[checkpoint_chunks[c]];
      BodyCheckpoint& checkpoint = checkpoints[c];
      const auto target = static_cast<std::uint32_t>(checkpoint.lines_read);
      ChunkMark from{0, chunk.start, 0};
      auto after = std::upper_bound(chunk.marks.begin(), chunk.marks.end(), target,
                                    [](std::uint32_t lines, const ChunkMark& mark) { return lines < mark.data_lines; });
      if (after != chunk.marks.begin()) from = *std::prev(after);
      reader.end_at(UINT64_MAX);
      reader.seek(from.offset, chunk_lines[checkpoint_chunks[c]] + from.lines_read);
      for (std::uint32_t remaining = target - from.data_lines; remaining > 0;) {
        std::uint32_t data_lines = reader.skip_lines_not_beginning_with('*', remaining);
        if (data_lines == 0) {
          if (!reader.next_line(view)) break;
          data_lines = view.length == 0 || view.text[0] != '*';
        }
        remaining -= data_lines;
      }
      checkpoint.offset = reader.offset();
      checkpoint.lines_read = reader.lines_read();
      checkpoint_chunks[c] = UINT32_MAX;
    }
  };
  for (std::unique_ptr<TextFile>& reader : readers) {
    workers.emplace_back([&, file = reader.get()] { find_checkpoints(*file); });
  }
  workers.clear();
  checkpoint_chunks.clear();
  return true;
}

void TestResults::keep_checkpoint(const BodyCheckpoint& checkpoint, std::uint32_t chunk) {
  if (checkpoints.size() == kMaxCheckpoints) {
    // The first, at the start directive, stays.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < checkpoints.size(); i += 2, ++kept) {
      checkpoints[kept] = checkpoints[i];
      if (!checkpoint_chunks.empty()) checkpoint_chunks[kept] = checkpoint_chunks[i];
    }
    checkpoints.resize(kept);
    if (!checkpoint_chunks.empty()) checkpoint_chunks.resize(kept);
    checkpoint_spacing *= 2;
  }
  if (chunk != UINT32_MAX && checkpoint_chunks.empty()) checkpoint_chunks.assign(checkpoints.size(), UINT32_MAX);
  if (!checkpoint_chunks.empty()) checkpoint_chunks.push_back(chunk);
  checkpoints.push_back(checkpoint);
  next_checkpoint_at = data_line_count + checkpoint_spacing;
}

void TestResults::ask_for_charge_curve(std::uint32_t charge_start) {
  if (static_cast<std::uint32_t>(data_line_count - charge_start) < 5 || charge_start < 2) {
    lines_to_process = data_line_count;
  } else {
    console::Console& screen = console::console();
    screen.write("Shall I display the charge curve in addition\n to the discharge curve? (y/n)? ");
    unsigned char key = screen.read_key().character;
    lines_to_process = key == 'y' || key == 'Y' ? data_line_count : charge_start;
    screen.write("\n");
  }
  if (lines_to_process < 2) fatal_error("You need at least 2 readings to graph the results.");
}

void TestResults::read_trailer() {
  LineView view;
  char line[LINE_LENGTH];
  while (fp->next_line(view)) {
    if (view.length == 0 || view.text[0] == '\0') continue;  // an empty line, told at once
    view.copy_to(line);
    remove_line_end(line);
    if (line[0] != '\0') add_info_line(line);
  }
}

void TestResults::read_test_results(const std::optional<std::string>& initial_file_name) {
  for (int channel = 0; channel < 2; ++channel) {
    channel_active[channel] = 0;
    I_load[channel] = R_load[channel] = range_low[channel] = range_high[channel] = 0;
    cut_off_voltage[channel] = 0;
  }
  description[0] = '\0';
  for (Reading& reading : readings) reading.chan1 = reading.chan2 = NO_VALUE;

  open_file(initial_file_name.value_or(""));
  add_info_line(std::string("fn: ") + data_file_name);
  read_header();
  if (version == 0) fatal_error("Corrupted test results file.");
  if (version != 2) fatal_error("Wrong version in test results file.");
  count_body();
  read_trailer();
  if (description[0] != '\0') add_info_line(description);
}
