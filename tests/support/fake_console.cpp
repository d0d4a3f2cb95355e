#include "fake_console.h"

#include <cstdio>

namespace rize_test {

void FakeConsoleIo::write_screen(std::string_view bytes) {
  screen += bytes;
  writes.emplace_back(std::string(bytes), std::chrono::steady_clock::now());
  if (copy_to_standard_error) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
  }
  if (bytes.ends_with("\x1b[c") && probe_answer) {
    if (!typed_before_answer.empty()) chunks_.push_back(typed_before_answer);
    chunks_.push_back(*probe_answer);
  }
  if (bytes == "\x1b[6n" && late_cursor_answer) late_answer_due_ = true;
  if (bytes == "\x1b[6n" && cursor_answer) {
    if (!typed_before_answer.empty()) chunks_.push_back(typed_before_answer);
    chunks_.push_back(*cursor_answer);
  }
}

void FakeConsoleIo::set_line_input(bool on) {
  line_input_switches += on ? "L" : "R";
  if (on) {
    chunks_.insert(chunks_.end(), typed_in_line_input.begin(), typed_in_line_input.end());
    typed_in_line_input.clear();
  }
}

void FakeConsoleIo::restore_terminal() {
  line_input_switches += "X";
  if (copy_to_standard_error) std::fputs("[terminal restored]", stderr);
}

console::InputStatus FakeConsoleIo::read_input(std::string& out, int timeout_ms) {
  if (timeout_ms != 0 && !terminal_changes.empty()) {
    const console::InputStatus change = terminal_changes.front();
    terminal_changes.pop_front();
    return change;
  }
  if (late_answer_due_ && timeout_ms >= 0) {
    // The console's wait for the answer passes first; the answer comes with the next input.
    late_answer_due_ = false;
    chunks_.push_front(*late_cursor_answer);
    return console::InputStatus::timeout;
  }
  if (chunks_.empty()) {
    // A terminal that has nothing more to say times out; a scripted wait forever ends instead of
    // hanging the test.
    return from_terminal_ && timeout_ms >= 0 ? console::InputStatus::timeout
                                             : console::InputStatus::end;
  }
  out += chunks_.front();
  chunks_.pop_front();
  return console::InputStatus::bytes;
}

}  // namespace rize_test
