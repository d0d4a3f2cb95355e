// The built program showing its graph: in tmux, a real terminal without pixel graphics, where the
// graph is drawn in Unicode symbols on the alternate screen; and in a window under Xvfb, whose
// picture must equal the memory screen's and which takes the keys typed into it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <zlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device.h"
#include "fake_console.h"
#include "graph.h"
#include "graphics.h"
#include "terminal_pictures.h"
#include "ppm_picture.h"
#include "presenter.h"
#include "print_run.h"
#include "program_runner.h"
#include "results_file.h"
#include "sample_print.h"
#include "source_printer_table.h"
#include "temporary_folder.h"
#include "test_files.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const std::string kSample = RIZE_SOURCE_DIR "/samples/cells.vts";

// What a shell command writes on standard output.
std::string output_of(const std::string& command) {
  std::string output;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) output.append(buffer, n);
  return output;
}

// Polls `done` every 100 ms (a poll runs a command) until it is true or `limit` passes.
bool eventually(const std::function<bool()>& done, milliseconds limit = milliseconds(15000)) {
  return rize_test::wait_until(done, limit, milliseconds(100));
}

// A prompt as tmux shows it on the screen: without its trailing spaces.
std::string on_screen(const std::string& prompt) { return prompt.substr(0, prompt.find_last_not_of(' ') + 1); }

// The terminal's settings after a run (`stty -g` in `folder`/after) are those from before it (in
// `folder`/before).
void expect_terminal_settings_kept(const fs::path& folder) {
  std::ifstream before_file(folder / "before"), after_file(folder / "after");
  std::string before_settings, after_settings;
  std::getline(before_file, before_settings);
  std::getline(after_file, after_settings);
  EXPECT_FALSE(before_settings.empty());
  EXPECT_EQ(after_settings, before_settings);
}

// A tmux server of the test's own, with one window of 100 x 32 cells or of the size given.
class Tmux {
 public:
  explicit Tmux(const std::string& command, int columns = 100, int rows = 32)
      : socket_("rize-test-" + std::to_string(getpid())) {
    run("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " + quoted(command));
  }
  ~Tmux() { run("kill-server"); }
  std::string run(const std::string& arguments) const {
    return output_of("tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
  }
  std::string screen() const { return run("capture-pane -p"); }
  bool alternate_screen() const { return run("display-message -p '#{alternate_on}'") == "1\n"; }
  void keys(const std::string& keys) const { run("send-keys -l " + quoted(keys)); }
  void enter() const { run("send-keys Enter"); }

 private:
  static std::string quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
  std::string socket_;
};

// Cells of the captured screen holding Braille symbols with dots (U+2801 to U+28FF).
int braille_symbols(const std::string& screen) {
  int count = 0;
  for (std::size_t i = 0; i + 2 < screen.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(screen[i]), b1 = static_cast<unsigned char>(screen[i + 1]),
               b2 = static_cast<unsigned char>(screen[i + 2]);
    if (b0 == 0xE2 && b1 >= 0xA0 && b1 <= 0xA3 && !(b1 == 0xA0 && b2 == 0x80)) ++count;
  }
  return count;
}

std::vector<std::string> lines_of(const std::string& screen) {
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Where `text` first stands on the screen from line `from` on: its line and its byte offset.
std::optional<std::pair<std::size_t, std::size_t>> find_on(const std::vector<std::string>& lines, const std::string& text,
                                                           std::size_t from = 0) {
  for (std::size_t line = from; line < lines.size(); ++line) {
    const std::size_t at = lines[line].find(text);
    if (at != std::string::npos) return std::make_pair(line, at);
  }
  return std::nullopt;
}

// The column of byte `offset` of a line, UTF-8 characters counted one a column.
std::size_t column_of(const std::string& line, std::size_t offset) {
  std::size_t column = 0;
  for (std::size_t i = 0; i < offset; ++i) column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
  return column;
}

struct TmuxSize {
  int columns, rows;
};

void PrintTo(const TmuxSize& size, std::ostream* out) { *out << size.columns << "x" << size.rows; }

// A cell of a pane captured with its colours (capture-pane -e): its character, and the SGR
// parameters of its foreground and background colours, empty for the terminal's own.
struct PaneCell {
  std::string symbol, foreground, background;
};

// The rows of cells of a pane captured with `capture-pane -e -p -N`, which sets each colour where
// it changes and keeps a row's cells to the last one written.
std::vector<std::vector<PaneCell>> pane_cells(const std::string& capture) {
  std::vector<std::vector<PaneCell>> rows(1);
  std::string foreground, background;
  for (std::size_t i = 0; i < capture.size();) {
    const auto byte = static_cast<unsigned char>(capture[i]);
    if (byte == 0x1b) {
      const std::size_t end = capture.find('m', i);
      if (end == std::string::npos) break;
      std::vector<std::string> parameters;
      std::istringstream in(capture.substr(i + 2, end - i - 2));
      for (std::string parameter; std::getline(in, parameter, ';');) parameters.push_back(parameter);
      for (std::size_t k = 0; k < parameters.size(); ++k) {
        const int code = parameters[k].empty() ? 0 : std::stoi(parameters[k]);
        std::string* colour = (code >= 30 && code <= 39) || (code >= 90 && code <= 97) ? &foreground
                              : (code >= 40 && code <= 49) || (code >= 100 && code <= 107) ? &background
                                                                                            : nullptr;
        if (code == 0) {
          foreground.clear();
          background.clear();
        } else if (colour && (code == 38 || code == 48) && k + 1 < parameters.size()) {
          const std::size_t count = parameters[k + 1] == "5" ? 3 : 5;
          colour->clear();
          for (std::size_t n = k; n < std::min(k + count, parameters.size()); ++n) *colour += (n > k ? ";" : "") + parameters[n];
          k += count - 1;
        } else if (colour) {
          *colour = code == 39 || code == 49 ? "" : parameters[k];
        }
      }
      i = end + 1;
    } else if (byte == '\n') {
      rows.emplace_back();
      ++i;
    } else {
      const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
      rows.back().push_back({capture.substr(i, length), foreground, background});
      i += length;
    }
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

// Whether SGR parameters set black, as the foreground (3...) or the background (4...).
bool black(const std::string& colour) {
  if (colour.empty() || (colour[0] != '3' && colour[0] != '4')) return false;
  const std::string rest = colour.substr(1);
  return rest == "0" || rest == "8;5;0" || rest == "8;5;16" || rest == "8;2;0;0;0";
}

bool braille(const std::string& symbol) {
  return symbol.size() == 3 && static_cast<unsigned char>(symbol[0]) == 0xE2 &&
         static_cast<unsigned char>(symbol[1]) >= 0xA0 && static_cast<unsigned char>(symbol[1]) <= 0xA3;
}

// Whether the blank at `column` stands between two characters of a text on its colour.
bool inside_a_text(const std::vector<PaneCell>& row, std::size_t column) {
  auto text_towards = [&](int step) {
    for (auto at = static_cast<long>(column) + step; at >= 0 && at < static_cast<long>(row.size()); at += step) {
      const PaneCell& cell = row[static_cast<std::size_t>(at)];
      if (cell.background != row[column].background) return false;
      if (cell.symbol != " ") return !braille(cell.symbol);
    }
    return false;
  };
  return text_towards(-1) && text_towards(1);
}

// The sample run in tmux at the test's size up to the graph with its print prompt: a title, the
// PostScript printer, a file.
class TmuxSizesTest : public testing::TestWithParam<TmuxSize> {
 protected:
  void show_the_print_prompt() {
    const fs::path folder = temporary_folder_.path();
    fs::copy_file(kSample, folder / "cells.vts");
    const std::string command = "cd " + folder.string() + " && env -u DISPLAY -u WAYLAND_DISPLAY " + RIZE_PROGRAM +
                                " cells.vts; sleep 60";
    const Tmux& tmux = tmux_.emplace(command, GetParam().columns, GetParam().rows);
    struct Step {
      std::string prompt;
      std::string keys;
      bool enter;
    };
    std::vector<Step> steps = {{"<hit any key to start>", " ", false}, {"(y/n)?", "y", false},
                               {"Enter a title", "Two cells", true}};
    for (const auto& [prompt, keys] : rize_test::postscript_to_file_prompts()) {
      steps.push_back({on_screen(prompt), keys, false});
    }
    for (const Step& step : steps) {
      ASSERT_TRUE(eventually([&] { return tmux.screen().find(step.prompt) != std::string::npos; })) << tmux.screen();
      tmux.keys(step.keys);
      if (step.enter) tmux.enter();
    }
    ASSERT_TRUE(eventually([&] { return tmux.screen().find("binary") != std::string::npos ||
                                        tmux.screen().find("file") != std::string::npos; }))
        << tmux.screen();
    tmux.keys("graph.ps");
    tmux.enter();
    ASSERT_TRUE(eventually([&] {
      return tmux.alternate_screen() && tmux.screen().find("Press ESC to exit") != std::string::npos;
    })) << tmux.screen();
  }

  const rize_test::TemporaryFolder temporary_folder_{"tmux"};
  std::optional<Tmux> tmux_;
};

// In tmux at the size a terminal opens at and larger, the graph and its prompt are drawn in Braille
// with every text of the screen whole, in its order, on a row of its own among the texts it would
// run into: heading, title, the prompt box, the channel names under "CHAN" at both sides, the
// information lines, the voltage labels at both ends and the time labels under the plot.
TEST_P(TmuxSizesTest, EveryTextOfTheGraphIsShownWholeInItsOrderWithTheCurves) {
  const TmuxSize size = GetParam();
  ASSERT_NO_FATAL_FAILURE(show_the_print_prompt());
  const Tmux& tmux = *tmux_;
  const std::string screen = tmux.screen();
  const std::vector<std::string> lines = lines_of(screen);
  EXPECT_LE(lines.size(), static_cast<std::size_t>(size.rows)) << screen;

  // The texts down the screen, each on a later line than the one before.
  std::size_t line = 0;
  for (const char* text : {"Battery Test Graph", "Two cells", "Press 'P' to print", "Press ESC to exit",
                           "fn: cells.vts", "test. date: 06-14-93 09:30", "Cells matched within 5 %",
                           "Pack 7 after storage", "1.0V"}) {
    const auto found = find_on(lines, text, line);
    ASSERT_TRUE(found) << "\"" << text << "\" whole below line " << line << ":\n" << screen;
    EXPECT_TRUE(line == 0 || found->first > line) << text << ":\n" << screen;
    line = found->first;
  }
  // Both voltage ends at both sides, the time labels in their order on the line under the plot.
  for (const char* label : {"2.0V", "1.0V"}) {
    const auto left = find_on(lines, label);
    ASSERT_TRUE(left) << screen;
    EXPECT_NE(lines[left->first].find(label, left->second + 4), std::string::npos) << label << ":\n" << screen;
  }
  const auto zero = find_on(lines, "0m", line + 1);
  ASSERT_TRUE(zero) << screen;
  std::size_t at = zero->second;
  for (const char* label : {"1m", "2m", "3m", "4m", "5m", "6m", "7m", "8min"}) {
    const std::size_t next = lines[zero->first].find(label, at + 1);
    ASSERT_NE(next, std::string::npos) << label << " after the one before:\n" << screen;
    at = next;
  }
  // Each channel's name: "CHAN" with "ONE" or "TWO" under it.
  const auto chan = find_on(lines, "CHAN");
  ASSERT_TRUE(chan) << screen;
  for (const char* word : {"ONE", "TWO"}) {
    const auto found = find_on(lines, word, chan->first + 1);
    ASSERT_TRUE(found) << word << ":\n" << screen;
    const std::size_t column = column_of(lines[found->first], found->second);
    const std::size_t chan_offset = lines[chan->first].find("CHAN", word[0] == 'O' ? 0 : chan->second + 4);
    ASSERT_NE(chan_offset, std::string::npos) << screen;
    const std::size_t chan_column = column_of(lines[chan->first], chan_offset);
    EXPECT_TRUE(column + 3 > chan_column && column < chan_column + 4) << word << " under CHAN:\n" << screen;
  }
  // The frame, grid and curves as Braille dots.
  EXPECT_GT(braille_symbols(screen), 2 * size.columns) << screen;

  tmux.keys("\x1b");
  ASSERT_TRUE(eventually([&] { return !tmux.alternate_screen(); })) << tmux.screen();
}

// The graph stands on black on a light terminal theme as on a dark one: every cell of the pane is
// painted, black under the Braille dots and around the picture; no blank on a colour stands in
// the picture, and a cell whose dots are all ink (the prompt box's blue beyond its texts) is the
// full Braille symbol U+28FF in the ink's colour. A blank on a colour is only a space between the
// words of a text on the prompt box.
TEST_P(TmuxSizesTest, TheWholeScreenIsPaintedBlackAndAFullCellIsTheFullBrailleSymbol) {
  const TmuxSize size = GetParam();
  ASSERT_NO_FATAL_FAILURE(show_the_print_prompt());
  const std::string capture = tmux_->run("capture-pane -e -p -N");
  const std::vector<std::vector<PaneCell>> rows = pane_cells(capture);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(size.rows)) << capture;
  int full_cells = 0;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    EXPECT_EQ(rows[row].size(), static_cast<std::size_t>(size.columns)) << "row " << row << " painted to its end";
    for (std::size_t column = 0; column < rows[row].size(); ++column) {
      const PaneCell& cell = rows[row][column];
      const std::string at = std::to_string(row) + "," + std::to_string(column) + " \"" + cell.symbol + "\"";
      EXPECT_FALSE(cell.background.empty()) << at << " in the terminal's own background";
      if (braille(cell.symbol)) {
        EXPECT_TRUE(black(cell.background)) << at << " on " << cell.background;
        if (cell.symbol == "\u28FF") {
          ++full_cells;
          EXPECT_FALSE(cell.foreground.empty() || black(cell.foreground)) << at;
        }
      } else if (cell.symbol == " " && !black(cell.background)) {
        EXPECT_TRUE(inside_a_text(rows[row], column)) << at << " a blank on " << cell.background;
      }
    }
  }
  EXPECT_GT(full_cells, 0) << capture;
}

INSTANTIATE_TEST_SUITE_P(TerminalSizes, TmuxSizesTest,
                         testing::Values(TmuxSize{80, 24}, TmuxSize{120, 45}, TmuxSize{200, 60}),
                         [](const testing::TestParamInfo<TmuxSize>& info) {
                           return std::to_string(info.param.columns) + "x" + std::to_string(info.param.rows);
                         });

TEST(DisplayProgramTest, InTmuxTheGraphIsDrawnInSymbolsAndTheDialogueComesBack) {
  const rize_test::TemporaryFolder temporary_folder("tmux");
  const fs::path folder = temporary_folder.path();
  // The settings after the run are renamed into place whole, so that a test that sees the file reads them all.
  const std::string command = "cd " + folder.string() + " && stty -g > before && env -u DISPLAY -u WAYLAND_DISPLAY " +
                              RIZE_PROGRAM + " " + kSample + "; stty -g > after.part && mv after.part after; sleep 60";
  Tmux tmux(command);
  ASSERT_TRUE(eventually([&] { return tmux.screen().find("<hit any key to start>") != std::string::npos; }));
  tmux.keys(" ");
  ASSERT_TRUE(eventually([&] { return tmux.screen().find("(y/n)?") != std::string::npos; }));
  tmux.keys("n");
  ASSERT_TRUE(eventually([&] { return tmux.screen().find("Enter a title") != std::string::npos; }));
  tmux.keys("Cells");
  tmux.enter();
  const std::string first_menu = on_screen(rize_test::first_menu_prompt());
  ASSERT_TRUE(eventually([&] { return tmux.screen().find(first_menu) != std::string::npos; }));
  const std::string dialogue = tmux.screen();
  tmux.keys("0");

  // The graph: on the alternate screen, the frame and curves as symbols, its labels as text.
  ASSERT_TRUE(eventually([&] { return tmux.alternate_screen() && braille_symbols(tmux.screen()) > 100; }));
  const std::string graph = tmux.screen();
  EXPECT_THAT(graph, testing::HasSubstr("CHAN"));
  EXPECT_THAT(graph, testing::HasSubstr("0m"));
  EXPECT_THAT(graph, testing::Not(testing::HasSubstr(first_menu)));

  tmux.keys("q");
  ASSERT_TRUE(eventually([&] { return fs::exists(folder / "after"); }));
  EXPECT_FALSE(tmux.alternate_screen());
  const std::string after = tmux.screen();
  EXPECT_THAT(after, testing::HasSubstr(first_menu)) << "the dialogue is back";
  EXPECT_EQ(braille_symbols(after), 0);
  expect_terminal_settings_kept(folder);
}

// A terminal may claim any size: the symbols picture is made for what the 640 x 480 screen can
// fill, so the run takes the memory of an ordinary one however large the terminal says it is.
TEST(DisplayProgramTest, OnAHugeTerminalTheGraphTakesBoundedMemory) {
  constexpr long kMemoryBoundKb = 100 * 1024;
  struct Case {
    unsigned short rows, columns;
  };
  for (const Case c : {Case{300, 1000}, Case{1000, 3000}, Case{65535, 65535}}) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows) + " cells");
    rize_test::PtyOptions options;
    options.arguments = {kSample};
    options.environment = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.rows = c.rows;
    options.columns = c.columns;
    rize_test::PtySession session(RIZE_PROGRAM, options);
    const rize_test::PromptKeys steps = rize_test::prompts_through_the_dialogue(
        {{rize_test::first_menu_prompt(), "0"}}, {{"\x1b[?1049h", ""}, {"CHAN", "q"}});
    for (const auto& [prompt, keys] : steps) {
      if (!session.wait_for(prompt, milliseconds(60000))) {
        const rize_test::ProgramResult ended = session.wait_exit(milliseconds(0));
        FAIL() << "no \"" << prompt << "\"; the program "
               << (ended.timed_out ? std::string("still ran")
                                   : "ended with status " + std::to_string(ended.exit_status) + ", signal " +
                                         std::to_string(ended.signal));
      }
      session.send(keys);
    }
    const rize_test::ProgramResult result = session.wait_exit(milliseconds(60000));
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
    EXPECT_LT(result.peak_memory_kb, kMemoryBoundKb);
  }
}

// A unix socket that takes connections (the system queues them) and never answers.
class SilentSocket {
 public:
  explicit SilentSocket(const fs::path& path) : path_(path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 16) == 0) {
      listening_ = true;
    }
  }
  ~SilentSocket() {
    close(fd_);
    fs::remove(path_);
  }
  bool listening() const { return listening_; }

 private:
  fs::path path_;
  int fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool listening_ = false;
};

// The run on a terminal up to its graph, answered as for the sample with no charge curve and no
// printer, and closed there with "q"; the terminal's whole output, or a failure with what it
// showed last when a step never came.
std::string run_to_the_terminal_graph(const std::vector<std::string>& environment) {
  rize_test::PtyOptions options;
  options.arguments = {kSample};
  options.environment = environment;
  rize_test::PtySession session(RIZE_PROGRAM, options);
  const rize_test::PromptKeys steps = rize_test::prompts_through_the_dialogue(
      {{rize_test::first_menu_prompt(), "0"}}, {{"\x1b[?1049h", ""}, {"CHAN", "q"}});
  bool shown = true;
  for (const auto& [prompt, keys] : steps) {
    shown = session.wait_for(prompt, milliseconds(60000));
    if (!shown) {
      const std::string& seen = session.output();
      ADD_FAILURE() << "no \"" << prompt << "\" on the terminal; the last it showed:\n"
                    << seen.substr(seen.size() > 600 ? seen.size() - 600 : 0);
      break;
    }
    session.send(keys);
  }
  const rize_test::ProgramResult result = session.wait_exit(milliseconds(shown ? 60000 : 0));
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 0);
  return result.standard_output;
}

// A desktop that takes the connection and then says nothing (a stopped VNC server, a stale ssh
// forward) is passed over: the graph goes to the terminal, or without one the program says there
// is no graphics hardware, and the run goes on.
TEST(DisplayProgramTest, ADesktopThatNeverAnswersIsPassedOver) {
  rize_test::Xvfb stopped_server;
  ASSERT_TRUE(stopped_server.running());
  stopped_server.stop_answering();
  const rize_test::TemporaryFolder temporary_folder("silent");
  const fs::path folder = temporary_folder.path();
  SilentSocket silent_compositor(folder / "wayland-0");
  ASSERT_TRUE(silent_compositor.listening());
  struct Case {
    const char* what;
    std::vector<std::string> environment;
  };
  const Case cases[] = {
      {"a stopped X server", {"DISPLAY=" + stopped_server.name(), "WAYLAND_DISPLAY"}},
      {"a Wayland socket nobody answers", {"DISPLAY", "WAYLAND_DISPLAY=" + (folder / "wayland-0").string()}},
      {"both", {"DISPLAY=" + stopped_server.name(), "WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=" + folder.string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run_to_the_terminal_graph(c.environment);

    rize_test::RunOptions piped;
    piped.arguments = {kSample};
    piped.environment = c.environment;
    piped.keys = std::string(" n\r") + rize_test::kKeysClosingTheGraph;
    piped.time_limit = milliseconds(60000);
    const rize_test::ProgramResult without_terminal = rize_test::run_program(RIZE_PROGRAM, piped);
    EXPECT_FALSE(without_terminal.timed_out);
    EXPECT_EQ(without_terminal.exit_status, 0);
    EXPECT_THAT(without_terminal.standard_output, testing::HasSubstr("Graphics error: Graphics hardware not detected\n"));
  }
}

// Without a desktop the window's library is never loaded: the run reaches the graph (and the
// graphics error) with the dynamic loader reporting every library it loads on standard error.
TEST(DisplayProgramTest, WithoutADesktopTheWindowLibraryIsNotLoaded) {
  rize_test::RunOptions piped;
  piped.arguments = {kSample};
  piped.environment = {"DISPLAY", "WAYLAND_DISPLAY", "LD_DEBUG=files", "LD_DEBUG_OUTPUT"};
  piped.keys = std::string(" n\r") + rize_test::kKeysClosingTheGraph;
  piped.time_limit = milliseconds(60000);
  const rize_test::ProgramResult result = rize_test::run_program(RIZE_PROGRAM, piped);
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_THAT(result.standard_output, testing::HasSubstr("Graphics error: Graphics hardware not detected\n"));
  EXPECT_THAT(result.standard_error, testing::HasSubstr("file=libc.so.6")) << "the loader reports what it loads";
  EXPECT_THAT(result.standard_error, testing::Not(testing::HasSubstr("libSDL2")));
}

// The size of the memory screen the graph is drawn on for the tests' expected pictures.
PictureSize memory_screen_size{640, 480};

// Screens in memory of memory_screen_size, as the display makes its screen for a terminal's room.
const ScreenProvider& sized_memory_screens() {
  static const ScreenProvider provider = {
      [](int* driver, int* mode) {
        *driver = VGA;
        *mode = VGAHI;
      },
      [](int, int) -> std::unique_ptr<GraphicsDevice> {
        return std::make_unique<MemoryScreen>(memory_screen_size.width, memory_screen_size.height, 16, 10000, 10000);
      },
  };
  return provider;
}

// The graph of the sample (no charge curve, title "Cells") as the memory screen draws it, with the
// prompt box when `with_prompt`, on a screen of `size`.
Raster memory_screen_graph(bool with_prompt, PictureSize size = {640, 480}) {
  rize_test::FakeConsole keys("n\x1b");
  TestResults results;
  test_results = &results;
  results.read_test_results(kSample);
  results.process_readings();
  std::snprintf(results.title, sizeof results.title, "%s", "Cells");
  memory_screen_size = size;
  set_screen_provider(&sized_memory_screens());
  Graph graph(GraphDevice::screen, 1);
  graph.draw();
  if (with_prompt) ask_ready_to_print(1);
  Raster picture = dynamic_cast<MemoryScreen&>(*graphics_device()).raster();
  closegraph();
  set_screen_provider(nullptr);
  test_results = nullptr;
  return picture;
}

// Compares a screenshot of the window with `frame` scaled by `scale`: the count of pixels that
// differ from the frame's EGA colour.
long differing_pixels(const Picture& shot, const Raster& frame, int scale) {
  long differing = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const std::uint32_t rgb = kEgaPalette[frame.at(x / scale, y / scale) & 15];
      const std::uint8_t* seen = shot.at(x, y);
      differing += seen[0] != (rgb >> 16) || seen[1] != ((rgb >> 8) & 0xFF) || seen[2] != (rgb & 0xFF);
    }
  }
  return differing;
}

// What a window test may take in all once its X server runs, well within the test's time limit:
// every wait of the test takes what is left of it, so that a busy machine only makes the test
// slower, and a step that never comes fails with what was seen last before the test is cut off.
constexpr milliseconds kWindowTestBudget{100000};

class WindowProgramTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(xvfb_.running()); }

  // What is left of the test's budget.
  milliseconds time_left() const {
    return std::max(milliseconds(0),
                    std::chrono::duration_cast<milliseconds>(deadline_ - std::chrono::steady_clock::now()));
  }
  bool window_shown() const { return !output_of(xvfb_.command("xdotool search --name '^RIZE$' 2>/dev/null")).empty(); }
  // Types `text` into the window; xdotool reads it as UTF-8 whatever the test's locale.
  // False when xdotool could not type it.
  bool type_into_window(const std::string& text) const {
    return std::system(xvfb_.command("LC_ALL=C.UTF-8 xdotool type '" + text + "'").c_str()) == 0;
  }
  // Types `text` into the window again and again until the window is gone: the program drops
  // keys typed while the graph is drawn, and the picture may be complete a little before that.
  bool type_until_the_window_closes(const std::string& text) const {
    return eventually(
        [&] {
          if (!type_into_window(text)) return false;
          return eventually([&] { return !window_shown(); }, milliseconds(1000));
        },
        time_left());
  }
  // The end of the program's run, waiting as long as the test's budget allows.
  rize_test::ProgramResult wait_exit(rize_test::PtySession& session) const { return session.wait_exit(time_left()); }

  // The program on a terminal and the test's desktop, answered up to the printer dialogue (no
  // charge curve, the title "Cells"), which gets `printer_keys`; nullptr when a prompt never came.
  // `environment` holds more entries for the program's environment.
  std::unique_ptr<rize_test::PtySession> start_with_printer_keys(const std::string& printer_keys,
                                                                 const std::vector<std::string>& environment = {}) {
    rize_test::PtyOptions options;
    options.arguments = {kSample};
    options.working_directory = folder_.string();
    options.environment = {"DISPLAY=" + xvfb_.name(), "WAYLAND_DISPLAY"};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    auto session = std::make_unique<rize_test::PtySession>(RIZE_PROGRAM, options);
    const rize_test::PromptKeys steps = {{"<hit any key to start>", " "},
                                         {"(y/n)? ", "n"},
                                         {"Enter a title", ""},
                                         {";5H", "Cells\r"},
                                         {rize_test::first_menu_prompt(), printer_keys}};
    for (const auto& [prompt, keys] : steps) {
      if (!session->wait_for(prompt, time_left())) {
        ADD_FAILURE() << "no \"" << prompt << "\"; the program "
                      << (kill(session->pid(), 0) == 0 ? "still runs" : "has ended") << "; its last output:\n"
                      << visible_tail(session->output());
        return nullptr;
      }
      if (!keys.empty()) session->send(keys);
    }
    return session;
  }
  // The window's picture once it has shown `frame` (it may still be drawing at first).
  // A loaded machine (the sanitizer build, tests side by side) may take a while to show it; what
  // was seen last goes to the test's output when it never comes.
  std::optional<Picture> window_picture(const Raster& frame, int& scale, rize_test::PtySession& session) {
    std::optional<Picture> shot;
    std::string last_seen = "no window";
    eventually(
        [&] {
          const std::string id = output_of(xvfb_.command("xdotool search --name '^RIZE$' 2>/dev/null | head -1"));
          if (id.empty()) return false;
          shot = picture_from_command(
              xvfb_.command("import -window " + id.substr(0, id.size() - 1) + " -depth 8 ppm:- 2>/dev/null"));
          if (!shot || shot->width % 640 != 0) {
            last_seen = "a window without a picture of the screen's size";
            return false;
          }
          scale = shot->width / 640;
          const long differing = shot->height == 480 * scale ? differing_pixels(*shot, frame, scale) : -1;
          last_seen = "a window whose picture differs in " + std::to_string(differing) + " pixels";
          return differing == 0;
        },
        time_left());
    if (!shot) {
      session.drain();
      ADD_FAILURE() << "last seen: " << last_seen << "\nwindows on the server:\n"
                    << output_of(xvfb_.command("xwininfo -root -tree 2>&1 | head -20")) << "the program "
                    << (kill(session.pid(), 0) == 0 ? "still runs" : "has ended") << "; its last output:\n"
                    << visible_tail(session.output());
    }
    return shot;
  }
  // The end of `output` with its control bytes written as \xNN, for a failure message.
  static std::string visible_tail(const std::string& output) {
    std::string visible;
    for (char c : output.substr(output.size() > 600 ? output.size() - 600 : 0)) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte < 0x7F) {
        visible += c;
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        visible += escaped;
      }
    }
    return visible;
  }

  rize_test::Xvfb xvfb_;
  const std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + kWindowTestBudget;
  const rize_test::TemporaryFolder temporary_folder_{"window"};
  const fs::path folder_ = temporary_folder_.path();
};

TEST_F(WindowProgramTest, TheGraphShowsInAWindowThatTakesTheKeys) {
  const Raster expected = memory_screen_graph(false);
  auto session = start_with_printer_keys("0");
  ASSERT_TRUE(session);
  int scale = 0;
  std::optional<Picture> shot = window_picture(expected, scale, *session);
  ASSERT_TRUE(shot) << "no window";
  EXPECT_EQ(scale, 2) << "the largest whole factor that fits 1600 x 1200";
  EXPECT_EQ(differing_pixels(*shot, expected, scale), 0);
  EXPECT_TRUE(type_until_the_window_closes("x"))
      << "the key typed in the window closes it; the program's last output:\n"
      << visible_tail(session->output());
  rize_test::ProgramResult result = wait_exit(*session);
  EXPECT_FALSE(result.timed_out) << "the key typed in the window ended the run";
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_FALSE(window_shown()) << "no window left";
}

// The window's libraries start no helper program (D-Bus would run dbus-launch from PATH to make
// a session bus) and write nothing into the home folder (Mesa would keep its shader cache there).
TEST_F(WindowProgramTest, TheWindowStartsNoHelperAndLeavesTheHomeFolderAlone) {
  const Raster expected = memory_screen_graph(false);
  const fs::path helpers = folder_ / "bin", home = folder_ / "home", runtime = folder_ / "runtime";
  const fs::path helper_ran = folder_ / "dbus-launch ran";
  fs::create_directories(helpers);
  fs::create_directories(home);
  fs::create_directories(runtime);
  {
    std::ofstream recorder(helpers / "dbus-launch");
    recorder << "#!/bin/sh\necho \"$@\" >> '" << helper_ran.string() << "'\nexit 1\n";
  }
  fs::permissions(helpers / "dbus-launch", fs::perms::owner_all);
  struct Case {
    const char* what;
    std::string runtime_directory;
  };
  for (const Case& c : {Case{"without XDG_RUNTIME_DIR", "XDG_RUNTIME_DIR"},
                        Case{"with an XDG_RUNTIME_DIR that has no bus", "XDG_RUNTIME_DIR=" + runtime.string()}}) {
    SCOPED_TRACE(c.what);
    auto session = start_with_printer_keys(
        "0", {"PATH=" + helpers.string() + ":/usr/bin:/bin", "HOME=" + home.string(),
              "XDG_CACHE_HOME=" + (home / ".cache").string(), "DBUS_SESSION_BUS_ADDRESS", "MESA_SHADER_CACHE_DISABLE",
              "MESA_GLSL_CACHE_DISABLE", "SDL_FRAMEBUFFER_ACCELERATION", c.runtime_directory});
    ASSERT_TRUE(session);
    int scale = 0;
    ASSERT_TRUE(window_picture(expected, scale, *session));
    const rize_test::ProgramResult result =
        session->press_until_exit("x", std::chrono::milliseconds(1000), time_left());
    EXPECT_EQ(result.exit_status, 0);
    std::string written;
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
      if (entry.path() != helpers / "dbus-launch" && !entry.is_directory()) written += entry.path().string() + "\n";
    }
    EXPECT_EQ(written, "") << "files made by the run";
    EXPECT_TRUE(fs::is_empty(home)) << "the home folder is as it was";
  }
}

TEST_F(WindowProgramTest, SigtermWhileTheWindowShowsEndsTheProgramAndItsWindow) {
  const Raster expected = memory_screen_graph(false);
  auto session = start_with_printer_keys("0");
  ASSERT_TRUE(session);
  int scale = 0;
  ASSERT_TRUE(window_picture(expected, scale, *session));
  const std::string before = session->terminal_settings();
  session->send_signal(SIGTERM);
  rize_test::ProgramResult result = wait_exit(*session);
  EXPECT_FALSE(result.timed_out) << "the window's library must not keep the signal from the program";
  EXPECT_TRUE(eventually([&] { return !window_shown(); }, time_left()));
  EXPECT_NE(session->terminal_settings(), before) << "raw mode was on; now the terminal is given back";
}

// The window's library is loaded once the desktop answers, and the window is its.
TEST_F(WindowProgramTest, TheWindowLibraryIsLoadedOnceTheDesktopAnswers) {
  auto session = start_with_printer_keys("0");
  ASSERT_TRUE(session);
  ASSERT_TRUE(eventually([&] { return window_shown(); }, time_left()))
      << "no window; the program's last output:\n" << visible_tail(session->output());
  std::ifstream maps("/proc/" + std::to_string(session->pid()) + "/maps");
  const std::string mapped{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
  EXPECT_THAT(mapped, testing::HasSubstr("/libSDL2-2.0.so.0"));
  const rize_test::ProgramResult result = session->press_until_exit("x", std::chrono::milliseconds(1000), time_left());
  EXPECT_EQ(result.exit_status, 0);
}

// A window's library that cannot be loaded, or that lacks functions the window needs, is said in
// one line, and the graph goes to the terminal as when no desktop answers, or without a terminal
// the program says there is no graphics hardware. Each stands first on the library path.
TEST_F(WindowProgramTest, AWindowLibraryThatCannotBeUsedLeavesTheGraphToTheTerminal) {
  const fs::path not_a_library = folder_ / "not a library";
  fs::create_directories(not_a_library);
  std::ofstream(not_a_library / "libSDL2-2.0.so.0") << std::string(100, '#') << "\nnot a shared library\n";
  struct Case {
    const char* what;
    std::string library_folder;
    const char* problem;
  };
  const Case cases[] = {
      {"a file that is no library", not_a_library.string(), "libSDL2-2.0.so.0: invalid ELF header"},
      {"a library without the window's functions", LACKING_WINDOW_LIBRARY_DIR,
       "libSDL2-2.0.so.0 lacks SDL_CreateRenderer, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> environment = {"DISPLAY=" + xvfb_.name(), "WAYLAND_DISPLAY",
                                                  "LD_LIBRARY_PATH=" + c.library_folder};
    const std::string message = std::string("rize: the graph cannot be shown in a desktop window: ");
    const std::string on_terminal = run_to_the_terminal_graph(environment);
    const std::size_t said = on_terminal.find(message);
    ASSERT_NE(said, std::string::npos) << visible_tail(on_terminal);
    const std::string line = on_terminal.substr(said, on_terminal.find('\n', said) - said);
    EXPECT_THAT(line, testing::HasSubstr(c.problem));
    EXPECT_LT(said, on_terminal.find("\x1b[?1049h")) << "said before the graph went to the terminal";
    EXPECT_FALSE(window_shown());

    rize_test::RunOptions piped;
    piped.arguments = {kSample};
    piped.environment = environment;
    piped.keys = std::string(" n\r") + rize_test::kKeysClosingTheGraph;
    piped.time_limit = time_left();
    const rize_test::ProgramResult without_terminal = rize_test::run_program(RIZE_PROGRAM, piped);
    EXPECT_EQ(without_terminal.exit_status, 0) << without_terminal.standard_error;
    EXPECT_THAT(without_terminal.standard_output,
                testing::HasSubstr("Graphics error: Graphics hardware not detected\n"));
    EXPECT_EQ(std::count(without_terminal.standard_error.begin(), without_terminal.standard_error.end(), '\n'), 1)
        << without_terminal.standard_error;
    EXPECT_THAT(without_terminal.standard_error, testing::StartsWith(message));
    EXPECT_THAT(without_terminal.standard_error, testing::HasSubstr(c.problem));
  }
}

TEST_F(WindowProgramTest, ThePromptBoxAppearsInTheWindowAndPStartsThePrint) {
  const Raster expected = memory_screen_graph(true);
  auto session = start_with_printer_keys(rize_test::kPostScriptToFile + "graph.ps\r");
  ASSERT_TRUE(session);
  int scale = 0;
  std::optional<Picture> shot = window_picture(expected, scale, *session);
  ASSERT_TRUE(shot) << "no window with the prompt box";
  EXPECT_EQ(differing_pixels(*shot, expected, scale), 0);
  EXPECT_EQ(std::system(xvfb_.command("xdotool key p").c_str()), 0) << "xdotool could not type p";
  rize_test::ProgramResult result = wait_exit(*session);
  EXPECT_FALSE(result.timed_out) << "its last output:\n" << visible_tail(result.standard_output);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_THAT(result.standard_output, testing::HasSubstr("Output written to graph.ps"));
  const fs::path print = folder_ / "graph.ps";
  EXPECT_GT(fs::exists(print) ? fs::file_size(print) : 0, 10000u) << "the size of graph.ps, 0 when there is none";
}

struct LocaleCase {
  const char* what;
  std::vector<std::string> environment;  // besides LANG, LC_ALL, LC_CTYPE and LANGUAGE, which are cleared
  const char* made_locale;               // an ISO-8859-1 locale made for the test under this name, or nullptr
};

void PrintTo(const LocaleCase& locale, std::ostream* out) { *out << locale.what; }

class WindowLocaleTest : public WindowProgramTest, public testing::WithParamInterface<LocaleCase> {};

// A character typed into the window reaches the program whatever locale the environment names:
// Ω, outside the ISO-8859-1 character set, ends the graph's view as any key does, also where there
// is no locale at all and where Xlib does not know the locale.
TEST_P(WindowLocaleTest, ACharacterTypedIntoTheWindowReachesTheProgram) {
  const LocaleCase& locale = GetParam();
  std::vector<std::string> environment = {"LANG", "LC_ALL", "LC_CTYPE", "LANGUAGE"};
  environment.insert(environment.end(), locale.environment.begin(), locale.environment.end());
  if (locale.made_locale != nullptr) {
    const fs::path locales = folder_ / "locales";
    fs::create_directories(locales);
    const std::string made = output_of("localedef -i en_US -f ISO-8859-1 " + (locales / locale.made_locale).string() +
                                       " >/dev/null 2>&1 && echo made");
    if (made != "made\n") GTEST_SKIP() << "localedef cannot make an ISO-8859-1 locale here";
    environment.push_back("LOCPATH=" + locales.string() + ":/usr/lib/locale");
    environment.push_back(std::string("LANG=") + locale.made_locale);
  }
  ASSERT_TRUE(xvfb_.put_on_keys({"Greek_OMEGA"}));
  auto session = start_with_printer_keys("0", environment);
  ASSERT_TRUE(session);
  int scale = 0;
  ASSERT_TRUE(window_picture(memory_screen_graph(false), scale, *session));
  EXPECT_TRUE(type_until_the_window_closes("\u03a9"))
      << "the typed character closes the window; the program's last output:\n"
      << visible_tail(session->output());
  const rize_test::ProgramResult result = wait_exit(*session);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 0) << "its last output:\n" << visible_tail(result.standard_output);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, WindowLocaleTest,
    testing::Values(LocaleCase{"NoLocale", {}, nullptr}, LocaleCase{"C", {"LC_ALL=C"}, nullptr},
                    LocaleCase{"CUtf8", {"LANG=C.UTF-8"}, nullptr},
                    LocaleCase{"Latin1UnknownToXlib", {}, "zz_ZZ.ISO-8859-1"}),
    [](const testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.what); });

// A terminal emulator of its own X server, started as a user starts one: a shell in it runs the
// program, so that the emulator's terminal is the program's controlling terminal, and the program
// has no desktop of its own to open a window on. What the terminal received is recorded.
struct EmulatorCase {
  const char* name;
  const char* program;
  // The emulator's arguments before the command it runs, given the file that records what it receives.
  std::vector<std::string> (*arguments)(const std::string& record);
  std::vector<std::string> environment;  // NAME=value for the emulator, besides DISPLAY
  const char* picture_start;             // how the recorded picture begins
  PictureSize sixel_limit = {0, 0};      // the largest sixel picture the emulator shows; 0 x 0: no limit
};

void PrintTo(const EmulatorCase& emulator, std::ostream* out) { *out << emulator.name; }

const EmulatorCase kEmulators[] = {
    // xterm's own font is 6 x 13: 80 x 24 cells leave a room smaller than the screen, 230 x 80
    // cells one that holds it twice. xterm shows no sixel picture larger than its maxGraphicSize,
    // 1000 x 1000 unless it is set larger.
    {"xterm_80x24", "xterm",
     [](const std::string& record) {
       return std::vector<std::string>{"-ti", "vt340", "-geometry", "80x24", "-l", "-lf", record, "-e"};
     },
     {}, "\x1bPq\"", {1000, 1000}},
    {"xterm_230x80", "xterm",
     [](const std::string& record) {
       return std::vector<std::string>{"-ti", "vt340", "-geometry", "230x80", "-l", "-lf", record, "-e"};
     },
     {}, "\x1bPq\"", {1000, 1000}},
    {"xterm_230x80_larger_graphics", "xterm",
     [](const std::string& record) {
       return std::vector<std::string>{"-ti", "vt340", "-geometry", "230x80", "-xrm", "XTerm*maxGraphicSize: 2000x2000",
                                       "-l", "-lf", record, "-e"};
     },
     {}, "\x1bPq\"", {2000, 2000}},
    // kitty at the size it opens with when nothing says otherwise.
    {"kitty", "kitty",
     [](const std::string& record) {
       return std::vector<std::string>{"--config", "NONE", "--dump-bytes", record};
     },
     {"LIBGL_ALWAYS_SOFTWARE=1"}, "\x1b_Ga=T,f=24,"},
};

// A plain xterm, which has no pixel graphics: the graph in Braille symbols and terminal text.
const EmulatorCase kSymbolsXterm = {"xterm_symbols", "xterm",
                                    [](const std::string& record) {
                                      return std::vector<std::string>{"-geometry", "80x24", "-fa", "DejaVu Sans Mono",
                                                                      "-fs", "11", "-bg", "black", "-fg", "grey",
                                                                      "-l", "-lf", record, "-e"};
                                    },
                                    {}, ""};

class TerminalEmulatorTest : public testing::TestWithParam<EmulatorCase> {
 protected:
  void SetUp() override {
    if (std::system(("command -v " + std::string(GetParam().program) + " >/dev/null 2>&1").c_str()) != 0) {
      GTEST_SKIP() << GetParam().program << " is not installed";
    }
    ASSERT_TRUE(xvfb_.running());
  }
  void TearDown() override {
    if (emulator_ > 0) {
      kill(-emulator_, SIGKILL);
      waitpid(emulator_, nullptr, 0);
    }
  }

  milliseconds time_left() const {
    return std::max(milliseconds(0),
                    std::chrono::duration_cast<milliseconds>(deadline_ - std::chrono::steady_clock::now()));
  }
  std::string record() const {
    std::ifstream file(folder_ / "record", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  std::string x_command(const std::string& command) const { return output_of(xvfb_.command(command + " 2>/dev/null")); }

  // Starts the emulator with a shell that keeps the terminal's settings from before and after the
  // run, which reads `results` (a name in the test's folder, or a path). The settings after the run
  // are renamed into place whole, so that a test that sees the file reads them all.
  void start(const std::string& results = kSample) {
    const fs::path script = folder_ / "run.sh";
    std::ofstream(script) << "cd '" << folder_.string() << "' && stty -g > before; stty size > size; env -u DISPLAY -u WAYLAND_DISPLAY '"
                          << RIZE_PROGRAM << "' '" << results
                          << "'; stty -g > after.part && mv after.part after; exec sleep 60\n";
    std::vector<std::string> arguments = {GetParam().program};
    for (const std::string& argument : GetParam().arguments((folder_ / "record").string())) {
      arguments.push_back(argument);
    }
    arguments.insert(arguments.end(), {"/bin/sh", script.string()});
    std::vector<std::string> environment = {"DISPLAY=" + xvfb_.name(), "HOME=" + folder_.string()};
    environment.insert(environment.end(), GetParam().environment.begin(), GetParam().environment.end());
    emulator_ = fork();
    if (emulator_ == 0) {
      setpgid(0, 0);
      // What the emulator says of itself goes to a file, for a failing test to show.
      const int messages = open((folder_ / "messages").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (messages >= 0) {
        dup2(messages, STDOUT_FILENO);
        dup2(messages, STDERR_FILENO);
      }
      for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
      unsetenv("WAYLAND_DISPLAY");
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    setpgid(emulator_, emulator_);
  }
  // Waits until the terminal has received `text` after what it had received at `from`.
  bool received(const std::string& text, std::size_t& from) {
    const bool seen = eventually(
        [&] {
          const std::string bytes = record();
          const std::size_t at = bytes.find(text, from);
          if (at == std::string::npos) return false;
          from = at + text.size();
          return true;
        },
        time_left());
    if (!seen) ADD_FAILURE() << "the terminal never received \"" << text << "\"; the last it received:\n" << tail();
    return seen;
  }
  std::string tail() const {
    const std::string bytes = record();
    std::string visible;
    for (char c : bytes.substr(bytes.size() > 400 ? bytes.size() - 400 : 0)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      visible += c >= 0x20 && c < 0x7F ? std::string(1, c) : std::string(escaped);
    }
    return visible;
  }
  // Types `keys` into the emulator's window, which has the focus.
  void type(const std::string& keys) {
    EXPECT_EQ(std::system(xvfb_.command("xdotool windowfocus --sync " + window_ + " type '" + keys + "'").c_str()), 0);
  }
  // Finds the emulator's window, by its process or else by its class; false when it never shows.
  bool find_window() {
    const bool found = eventually(
        [&] {
          window_ = x_command("xdotool search --pid " + std::to_string(emulator_) + " | tail -1");
          if (window_.empty()) window_ = x_command("xdotool search --class " + std::string(GetParam().program) + " | tail -1");
          return !window_.empty();
        },
        time_left());
    if (found) window_.pop_back();
    return found;
  }
  // Types each step's keys once its prompt has come after `mark`; false when a prompt never comes.
  bool answer(const rize_test::PromptKeys& steps, std::size_t& mark) {
    for (const auto& [prompt, keys] : steps) {
      if (!received(prompt, mark)) return false;
      type(keys);
    }
    return true;
  }
  std::optional<Picture> screenshot() const {
    return picture_from_command(xvfb_.command("import -window " + window_ + " -depth 8 ppm:- 2>/dev/null"));
  }

  rize_test::Xvfb xvfb_;
  const std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + milliseconds(25000);
  const rize_test::TemporaryFolder temporary_folder_{"terminal-emulator"};
  const fs::path folder_ = temporary_folder_.path();
  pid_t emulator_ = -1;
  std::string window_;
};

// Where `shot` shows `picture` in its EGA colours, sixel's whole percents allowed, with its top left
// corner within the emulator's border; the count of pixels that differ at the best place.
long differing_from_the_picture(const Picture& shot, const Raster& picture) {
  long fewest = -1;
  for (int top = 0; top <= 4; ++top) {
    for (int left = 0; left <= 4; ++left) {
      if (left + picture.width() > shot.width || top + picture.page_height() > shot.height) continue;
      long differing = 0;
      for (int y = 0; y < picture.page_height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
          const std::uint32_t rgb = kEgaPalette[picture.at(x, y) & 15];
          const std::uint8_t* seen = shot.at(left + x, top + y);
          differing += std::abs(seen[0] - static_cast<int>(rgb >> 16)) > 3 ||
                       std::abs(seen[1] - static_cast<int>(rgb >> 8 & 0xFF)) > 3 ||
                       std::abs(seen[2] - static_cast<int>(rgb & 0xFF)) > 3;
        }
      }
      if (fewest < 0 || differing < fewest) fewest = differing;
    }
  }
  return fewest;
}

// The kitty picture last sent in `bytes` (its chunks of base64, of zlib-compressed RGB), decoded;
// none when there is none or it does not decode.
std::optional<Picture> last_kitty_picture(const std::string& bytes, int width, int height) {
  const std::size_t start = bytes.rfind("\x1b_Ga=T,");
  if (start == std::string::npos) return std::nullopt;
  std::string data;
  for (std::size_t at = start;;) {
    const std::size_t end = bytes.find("\x1b\\", at);
    const std::size_t payload = bytes.find(';', at);
    if (end == std::string::npos || payload > end) return std::nullopt;
    data.append(bytes, payload + 1, end - payload - 1);
    // Every chunk but the last says m=1 among its keys.
    if (bytes.substr(at, payload - at).find("m=1") == std::string::npos) break;
    at = bytes.find("\x1b_G", end);
    if (at == std::string::npos) return std::nullopt;
  }
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned char> compressed;
  std::uint32_t group = 0;
  int bits = 0;
  for (char c : data) {
    const std::size_t value = kAlphabet.find(c);
    if (value == std::string_view::npos) continue;  // padding
    group = group << 6 | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      compressed.push_back(static_cast<unsigned char>(group >> bits));
    }
  }
  Picture picture{width, height, 3, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  uLongf size = static_cast<uLongf>(picture.samples.size());
  if (uncompress(picture.samples.data(), &size, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK ||
      size != picture.samples.size()) {
    return std::nullopt;
  }
  return picture;
}

// The sixel picture from `bytes` (its DCS from ESC P q to ESC \) decoded by the sixel rules: "#n;2;r;g;b"
// defines colour n in percents, "#n" chooses it, "!count" repeats the next sixel, "$" goes back
// to the band's start and "-" to the next band; each byte from ? to ~ paints the six pixels of its
// column that its bits say. Pixels left unpainted are black.
std::optional<Picture> sixel_picture_of(const std::string& bytes, int width, int height) {
  Picture picture{width, height, 3, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  std::map<int, std::array<std::uint8_t, 3>> colours;
  int colour = 0, x = 0, band = 0;
  std::size_t at = bytes.find('q');
  if (at == std::string::npos) return std::nullopt;
  auto number = [&](std::size_t& from) {
    int value = 0;
    while (from < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[from]))) value = value * 10 + (bytes[from++] - '0');
    return value;
  };
  for (++at; at < bytes.size() && bytes[at] != '\x1b';) {
    const char c = bytes[at];
    if (c == '"') {  // the raster attributes: skipped
      ++at;
      while (at < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[at])) || bytes[at] == ';')) ++at;
    } else if (c == '#') {
      ++at;
      colour = number(at);
      if (at < bytes.size() && bytes[at] == ';') {
        std::array<int, 4> parameters{};
        for (int& parameter : parameters) {
          ++at;
          parameter = number(at);
        }
        colours[colour] = {static_cast<std::uint8_t>(parameters[1] * 255 / 100), static_cast<std::uint8_t>(parameters[2] * 255 / 100),
                           static_cast<std::uint8_t>(parameters[3] * 255 / 100)};
      }
    } else if (c == '$') {
      x = 0;
      ++at;
    } else if (c == '-') {
      x = 0;
      ++band;
      ++at;
    } else {
      int count = 1;
      if (c == '!') {
        ++at;
        count = number(at);
      }
      if (at >= bytes.size()) break;
      const int bits = bytes[at++] - '?';
      if (bits < 0 || bits > 63) return std::nullopt;
      for (int i = 0; i < count; ++i, ++x) {
        for (int bit = 0; bit < 6; ++bit) {
          const int y = band * 6 + bit;
          if (!(bits >> bit & 1) || x >= width || y >= height) continue;
          std::uint8_t* pixel = picture.samples.data() + (static_cast<std::size_t>(y) * width + x) * 3;
          const std::array<std::uint8_t, 3> rgb = colours[colour];
          std::copy(rgb.begin(), rgb.end(), pixel);
        }
      }
    }
  }
  return picture;
}

// The text `text` as the screen's 8 x 8 bitmap font draws it: 1 for its ink, row by row.
std::vector<std::vector<bool>> bitmap_text(const char* text) {
  memory_screen_size = {static_cast<int>(8 * std::strlen(text)), 8};
  set_screen_provider(&sized_memory_screens());
  int driver = DETECT, mode = 0;
  initgraph(&driver, &mode, "");
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  outtextxy(0, 0, text);
  const Raster& drawn = dynamic_cast<MemoryScreen&>(*graphics_device()).raster();
  std::vector<std::vector<bool>> ink(8, std::vector<bool>(static_cast<std::size_t>(drawn.width())));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < drawn.width(); ++x) ink[y][x] = drawn.at(x, y) != 0;
  }
  closegraph();
  set_screen_provider(nullptr);
  return ink;
}

// Whether `picture` shows `text` in the 8 x 8 font, each of its dots `scale` x `scale` pixels: some
// place where every pixel of the text's cells is ink (not black) exactly where the font has ink.
bool shows_bitmap_text(const Picture& picture, const char* text, int scale) {
  const std::vector<std::vector<bool>> ink = bitmap_text(text);
  const int width = static_cast<int>(ink[0].size()) * scale, height = 8 * scale;
  auto inked = [&](int x, int y) {
    const std::uint8_t* p = picture.at(x, y);
    return p[0] > 16 || p[1] > 16 || p[2] > 16;
  };
  for (int top = 0; top + height <= picture.height; ++top) {
    for (int left = 0; left + width <= picture.width; ++left) {
      bool same = true;
      for (int y = 0; y < height && same; ++y) {
        for (int x = 0; x < width && same; ++x) same = inked(left + x, top + y) == ink[y / scale][x / scale];
      }
      if (same) return true;
    }
  }
  return false;
}

// The whole run typed into the emulator: the title, the printer dialogue, and the graph with the
// prompt box, whose key starts the print. The graph comes as a pixel picture drawn for the room the
// terminal has (every text whole in its font), or the 640 x 480 screen enlarged by whole factors in
// a terminal that holds it twice; the window shows it sharp, pixel for pixel, in the EGA colours,
// and the picture the terminal received, decoded, is the graph with the voltage scale's "2.0V" in
// the 8 x 8 font dot for dot.
TEST_P(TerminalEmulatorTest, TheRunTypedIntoTheTerminalShowsTheGraphSharpAndSizedToFit) {
  start();
  std::size_t mark = 0;
  ASSERT_TRUE(received("<hit any key to start>", mark));
  ASSERT_TRUE(find_window());
  ASSERT_TRUE(answer({{"", " "},
                      {"(y/n)? ", "n"},
                      {"Enter a title", "Cells\r"},
                      {rize_test::first_menu_prompt(), rize_test::kPostScriptToFile + "graph.ps\r"}},
                     mark));

  // The picture's size as the program sent it.
  const bool sixel = GetParam().picture_start[1] == 'P';
  ASSERT_TRUE(received(GetParam().picture_start, mark));
  ASSERT_TRUE(eventually([&] { return record().find(sixel ? "\x1b\\" : ",", mark) != std::string::npos; }, time_left()));
  int shown_width = 0, shown_height = 0;
  {
    const std::string bytes = record();
    char separator = 0;
    std::istringstream header(bytes.substr(mark, 40));
    if (sixel) {
      int aspect_numerator = 0, aspect_denominator = 0;
      header >> aspect_numerator >> separator >> aspect_denominator >> separator >> shown_width >> separator >> shown_height;
    } else {
      header.ignore(2) >> shown_width;
      header.ignore(3) >> shown_height;
    }
  }
  const int scale = shown_width >= 1280 && shown_width % 640 == 0 && shown_height == shown_width / 640 * 480
                        ? shown_width / 640
                        : 1;
  const PictureSize screen{shown_width / scale, shown_height / scale};
  SCOPED_TRACE("a picture of " + std::to_string(shown_width) + " x " + std::to_string(shown_height));

  // The window's size in pixels, as the terminal tells it to the program (its cells and the border),
  // and its cells, as the shell found them.
  int width = 0, height = 0, rows = 0, columns = 0;
  std::istringstream(
      x_command("xwininfo -id " + window_ + " | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}'")) >>
      width >> height;
  std::ifstream(folder_ / "size") >> rows >> columns;
  EXPECT_GE(screen.width, 320);
  EXPECT_GE(screen.height, 200);
  EXPECT_LE(shown_width, width);
  EXPECT_LE(shown_height, height);
  if (GetParam().program == std::string("xterm")) {
    // xterm tells the program its window's size: the picture is exactly what that room gets.
    PictureSize room = picture_room(columns, rows, width, height);
    room = {std::min(room.width, GetParam().sixel_limit.width), std::min(room.height, GetParam().sixel_limit.height)};
    const PictureSize expected_screen = screen_for_room(room);
    EXPECT_EQ(screen, expected_screen);
    EXPECT_EQ(scale, enlargement_in_room(Raster(expected_screen.width, expected_screen.height), room));
  }
  if (GetParam().name == std::string("xterm_230x80_larger_graphics")) {
    EXPECT_EQ(scale, 2) << "1280 x 960 at least";
  }
  const Raster expected = scale > 1 ? enlarged_frame(memory_screen_graph(true, screen), scale)
                                    : memory_screen_graph(true, screen);

  std::optional<Picture> shot;
  long differing = -1;
  eventually(
      [&] {
        shot = screenshot();
        differing = shot ? differing_from_the_picture(*shot, expected) : -1;
        return differing == 0;
      },
      time_left());
  EXPECT_EQ(differing, 0) << "pixels of the window that differ from the graph" << (shot ? "" : "; no screenshot");

  // The picture as the terminal received it, decoded, is the graph, and shows the scale's label.
  const std::string bytes = record();
  std::optional<Picture> decoded;
  if (sixel) {
    const std::size_t start = bytes.rfind("\x1bPq");
    const std::size_t end = bytes.find("\x1b\\", start);
    ASSERT_NE(end, std::string::npos);
    decoded = sixel_picture_of(bytes.substr(start, end + 2 - start), shown_width, shown_height);
  } else {
    decoded = last_kitty_picture(bytes, shown_width, shown_height);
  }
  ASSERT_TRUE(decoded);
  EXPECT_EQ(differing_from_the_picture(*decoded, expected), 0);
  EXPECT_TRUE(shows_bitmap_text(*decoded, "2.0V", scale)) << "the label \"2.0V\", each dot " << scale << " pixels";

  // The small xterm made larger while the graph shows: the graph and its box come again, drawn for
  // the new room of 640 x 480.
  if (GetParam().name == std::string("xterm_80x24")) {
    mark = bytes.size();
    x_command("xdotool windowsize " + window_ + " 700 500");
    ASSERT_TRUE(received("\x1bPq\"1;1;640;480", mark)) << "the picture drawn again for the larger room";
    ASSERT_TRUE(received("\x1b\\", mark));
    const std::string larger = record();
    const std::size_t start = larger.rfind("\x1bPq");
    const std::optional<Picture> again = sixel_picture_of(larger.substr(start), 640, 480);
    ASSERT_TRUE(again);
    EXPECT_EQ(differing_from_the_picture(*again, memory_screen_graph(true)), 0);
  }

  // The graph's key starts the print; a key typed while the graph was drawn may have been dropped.
  const bool printed = eventually(
      [&] {
        type("p");
        return eventually([&] { return record().find("Output written to graph.ps", mark) != std::string::npos; },
                          milliseconds(3000));
      },
      time_left());
  EXPECT_TRUE(printed) << "the last the terminal received:\n" << tail();
  ASSERT_TRUE(eventually([&] { return fs::exists(folder_ / "after"); }, time_left()));
  expect_terminal_settings_kept(folder_);
  EXPECT_GT(fs::exists(folder_ / "graph.ps") ? fs::file_size(folder_ / "graph.ps") : 0, 10000u);
}

// A sixel terminal of 8 x 16 cells resized while the graph and its prompt box show: the picture
// the terminal gets next is the graph and the box drawn again for the new room, not the old picture
// made smaller; the box's key still starts the print.
TEST(DisplayProgramTest, AResizeWhileTheGraphShowsDrawsItAgainForTheNewRoom) {
  const rize_test::TemporaryFolder temporary_folder{"resize"};
  rize_test::PtyOptions options;
  options.arguments = {kSample};
  options.working_directory = temporary_folder.path().string();
  options.environment = {"DISPLAY", "WAYLAND_DISPLAY"};
  options.terminal_answers = {{"c", "\x1b[?63;1;2;4c"}, {"16t", "\x1b[6;16;8t"}};
  rize_test::PtySession session(RIZE_PROGRAM, options);
  const rize_test::PromptKeys steps = {{"<hit any key to start>", " "},
                                       {"(y/n)? ", "n"},
                                       {"Enter a title", ""},
                                       {";5H", "Cells\r"},
                                       {rize_test::first_menu_prompt(), rize_test::kPostScriptToFile + "graph.ps\r"}};
  for (const auto& [prompt, keys] : steps) {
    ASSERT_TRUE(session.wait_for(prompt)) << prompt;
    if (!keys.empty()) session.send(keys);
  }
  ASSERT_TRUE(session.wait_for("\x1bPq\"1;1;640;384")) << "80 x 25 cells: a room of 640 x 384";
  ASSERT_TRUE(session.wait_for("\x1b\\"));
  session.resize(25, 60);
  ASSERT_TRUE(session.wait_for("\x1bPq\"1;1;480;384")) << "60 x 25 cells: a room of 480 x 384";
  ASSERT_TRUE(session.wait_for("\x1b\\"));
  const std::string& bytes = session.output();
  const std::size_t start = bytes.rfind("\x1bPq");
  const std::optional<Picture> shown = sixel_picture_of(bytes.substr(start), 480, 384);
  ASSERT_TRUE(shown);
  EXPECT_EQ(differing_from_the_picture(*shown, memory_screen_graph(true, {480, 384})), 0);
  EXPECT_TRUE(shows_bitmap_text(*shown, "2.0V", 1));
  session.send("p");
  const rize_test::ProgramResult result = session.wait_exit();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_THAT(result.standard_output, testing::HasSubstr("Output written to graph.ps"));
}

INSTANTIATE_TEST_SUITE_P(Emulators, TerminalEmulatorTest, testing::ValuesIn(kEmulators),
                         [](const testing::TestParamInfo<EmulatorCase>& info) { return std::string(info.param.name); });

using SymbolsEmulatorTest = TerminalEmulatorTest;

// The graph in a plain xterm at 80 x 24, as most terminals open: Braille dots and every text of the
// screen as terminal text, the prompt box in its blue with its green texts. The screenshot is kept
// in the build folder (terminal-symbols-80x24.png), the picture of the terminal view that the
// README shows.
TEST_P(SymbolsEmulatorTest, ThePlainXtermShowsTheGraphInSymbolsWithItsTexts) {
  fs::copy_file(kSample, folder_ / "cells.vts");
  start("cells.vts");
  std::size_t mark = 0;
  ASSERT_TRUE(received("<hit any key to start>", mark));
  ASSERT_TRUE(find_window());
  ASSERT_TRUE(answer(
      {{"", " "},
       {"(y/n)? ", "y"},
       {"Enter a title", "Two cells\r"},
       {rize_test::first_menu_prompt(), rize_test::kPostScriptToFile + "graph.ps\r"}},
      mark));
  for (const char* text : {"Battery Test Graph", "Two cells", "Press 'P' to print", "Press ESC to exit",
                           "fn: cells.vts", "Pack 7 after storage", "8min"}) {
    ASSERT_TRUE(received(text, mark));
  }
  EXPECT_EQ(record().find("\x1bPq", mark), std::string::npos) << "no sixel for a terminal without sixel graphics";

  // The window shows the prompt box's blue and its texts' green, and the white of the frame.
  // A terminal of 256 colours shows each EGA colour as the nearest of its own: within 10 a channel.
  auto counts = [&](const Picture& shot) {
    std::map<std::uint32_t, long> seen;
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < shot.width; ++x) {
        const std::uint8_t* p = shot.at(x, y);
        for (const std::uint32_t rgb : {kEgaPalette[1], kEgaPalette[2], kEgaPalette[15]}) {
          if (std::abs(p[0] - static_cast<int>(rgb >> 16)) <= 10 && std::abs(p[1] - static_cast<int>(rgb >> 8 & 0xFF)) <= 10 &&
              std::abs(p[2] - static_cast<int>(rgb & 0xFF)) <= 10) {
            ++seen[rgb];
          }
        }
      }
    }
    return seen;
  };
  std::map<std::uint32_t, long> colours;
  eventually(
      [&] {
        const std::optional<Picture> shot = screenshot();
        if (!shot) return false;
        colours = counts(*shot);
        return colours[kEgaPalette[1]] > 1000 && colours[kEgaPalette[2]] > 50 && colours[kEgaPalette[15]] > 1000;
      },
      time_left());
  EXPECT_GT(colours[kEgaPalette[1]], 1000) << "the prompt box's blue";
  EXPECT_GT(colours[kEgaPalette[2]], 50) << "the prompt's green";
  EXPECT_GT(colours[kEgaPalette[15]], 1000) << "the frame's and curves' white";
  EXPECT_EQ(std::system(xvfb_.command("import -window " + window_ + " '" + TEST_PICTURES_DIR +
                                      "/terminal-symbols-80x24.png' 2>/dev/null")
                            .c_str()),
            0);

  // The print, then Esc on the charge curve's graph ends the run.
  type("p");
  ASSERT_TRUE(received("Output written to graph.ps", mark));
  ASSERT_TRUE(eventually(
      [&] {
        type("\x1b");
        return eventually([&] { return fs::exists(folder_ / "after"); }, milliseconds(1000));
      },
      time_left()))
      << tail();
  expect_terminal_settings_kept(folder_);
}

INSTANTIATE_TEST_SUITE_P(Emulators, SymbolsEmulatorTest, testing::Values(kSymbolsXterm),
                         [](const testing::TestParamInfo<EmulatorCase>& info) { return std::string(info.param.name); });

}  // namespace
