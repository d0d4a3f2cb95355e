#include "edit_field.h"

#include <cstring>
#include <optional>

#include "console.h"

namespace {

constexpr unsigned char kBackspace = 8;
constexpr unsigned char kEnter = 13;
constexpr unsigned char kEsc = 27;

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The mode flags, by letter.
struct Flags {
  bool copy_literals = false;  // C
  bool esc_abandons = true;    // E
  bool lower_case = false;     // L
  bool mixed_case = false;     // M
  bool echo_blank = false;     // P
  bool enter_ends = true;      // R
  bool upper_case = false;     // U

  // Toggles the flag named `letter`; false when no flag has that letter.
  bool toggle(char letter) {
    bool* flag = nullptr;
    switch (letter) {
      case 'C': flag = &copy_literals; break;
      case 'E': flag = &esc_abandons; break;
      case 'L': flag = &lower_case; break;
      case 'M': flag = &mixed_case; break;
      case 'P': flag = &echo_blank; break;
      case 'R': flag = &enter_ends; break;
      case 'U': flag = &upper_case; break;
      default: return false;
    }
    *flag = !*flag;
    return true;
  }
};

enum class Test { accepted, refused, template_error };

// Whether class letter `letter` accepts `c` (never 0: a key without a character is no input);
// template_error for a letter outside the classes.
Test test_class(char letter, unsigned char c) {
  auto verdict = [](bool accepted) { return accepted ? Test::accepted : Test::refused; };
  switch (letter) {
    case '#': return verdict(is_digit(c));
    case '%': return verdict(is_digit(c) || c == ' ');
    case '*': return verdict(c >= 32 && c <= 126);
    case '8': return verdict(is_digit(c) || c == '.');
    case '9': return verdict(is_digit(c) || c == '+' || c == '-' || c == '.');
    case '?': return Test::accepted;
    case 'A': case 'L': case 'M': case 'U': return verdict(is_letter(c) || c == ' ');
    case 'D': return verdict(is_digit(c) || c == '-' || c == '/');
    case 'F': return verdict(!std::strchr("*?;,=+<>|/[]\"", c));
    case 'W': return verdict(!std::strchr(";,=+<>|/[]\"", c));
    case 'H': return verdict(is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'));
    case 'I': return verdict(is_digit(c) || c == '-');
    case 'P': case 'X': return verdict(is_letter(c) || is_digit(c) || c == ' ');
    case 'T': return verdict(is_digit(c) || c == ' ' || c == '(' || c == ')' || c == '-');
    case 'Y': return verdict(c == 'Y' || c == 'N' || c == 'y' || c == 'n');
    default: return Test::template_error;
  }
}

// One call's working state.
class FieldEditor {
 public:
  FieldEditor(char* result, std::size_t result_size, const char* edit_template, const char* default_text)
      : result_(result),
        capacity_(result_size - 1),
        template_(edit_template),
        default_rest_(default_text ? default_text : ""),
        default_length_(std::strlen(default_rest_)) {}

  std::int16_t run();

 private:
  bool advance();  // false on a template error
  unsigned char next_character();
  std::size_t set_opening(std::size_t closing) const;
  void backspace();
  void erase_on_screen() {
    screen_.put_char('\b');
    screen_.put_char(' ');
    screen_.put_char('\b');
  }
  std::int16_t end(std::int16_t code) {
    if (code == FIELD_ENTER) {
      result_[position_] = '\0';
    } else {
      result_[0] = '\0';
    }
    return code;
  }

  console::Console& screen_ = console::console();
  char* result_;
  std::size_t capacity_;  // characters the result holds besides its terminating zero
  const char* template_;
  std::size_t at_ = 0;        // template position
  std::size_t position_ = 0;  // result position
  std::optional<std::size_t> protected_start_;
  Flags flags_;
  bool used_up_ = false;
  const char* default_rest_;
  std::size_t default_length_;
  std::size_t pending_backspaces_ = 0;
  std::optional<unsigned char> held_key_;
  bool first_key_ = true;
};

// Steps over the elements that take no input: blanks, flag groups (their flags toggled) and
// literal texts (shown and, under flag C, copied).
bool FieldEditor::advance() {
  for (;;) {
    char c = template_[at_];
    if (c == '\0') {
      used_up_ = true;
      return true;
    }
    if (c == ' ') {
      ++at_;
    } else if (c == '!') {
      for (++at_; template_[at_] != '!'; ++at_) {
        if (template_[at_] == '\0' || !flags_.toggle(template_[at_])) return false;
      }
      ++at_;
    } else if (c == '"' || c == '\'') {
      const char* closing = std::strchr(template_ + at_ + 1, c);
      if (!closing) return false;
      for (++at_; template_ + at_ < closing; ++at_) {
        screen_.put_char(template_[at_]);
        if (flags_.copy_literals && position_ < capacity_) result_[position_++] = template_[at_];
      }
      ++at_;
    } else {
      return true;  // an input position
    }
  }
}

unsigned char FieldEditor::next_character() {
  if (pending_backspaces_ > 0) {
    --pending_backspaces_;
    return kBackspace;
  }
  if (*default_rest_) return static_cast<unsigned char>(*default_rest_++);
  if (held_key_) {
    unsigned char key = *held_key_;
    held_key_.reset();
    return key;
  }
  unsigned char key = screen_.read_key().character;
  if (first_key_ && default_length_ > 0) {
    first_key_ = false;
    // Any first key but Enter and Backspace replaces the default: the default is erased first.
    if (key != kEnter && key != kBackspace) {
      held_key_ = key;
      pending_backspaces_ = default_length_;
      return 0;
    }
  }
  return key;
}

// The opening bracket of the set that `closing` ends. A set may list brackets and quotes itself,
// so it is found by reading the template's elements from its start.
std::size_t FieldEditor::set_opening(std::size_t closing) const {
  for (std::size_t at = 0; at < closing;) {
    char c = template_[at];
    if (c == '!' || c == '"' || c == '\'' || c == '<' || c == '[') {
      char ending = c == '<' ? '>' : c == '[' ? ']' : c;
      const char* found = std::strchr(template_ + at + 1, ending);
      if (!found) break;  // not so: the elements before the cursor were all read whole
      auto element_end = static_cast<std::size_t>(found - template_);
      if (element_end == closing) return at;
      at = element_end + 1;
    } else {
      ++at;
    }
  }
  return closing;
}

void FieldEditor::backspace() {
  if (position_ == 0 || position_ == protected_start_) return;
  erase_on_screen();
  --position_;
  used_up_ = false;
  // Back to the input position of the character taken out, over what came after it.
  while (at_ > 0) {
    char c = template_[--at_];
    if (c == ' ') continue;
    if (c == '!') {
      while (at_ > 0 && template_[--at_] != '!') flags_.toggle(template_[at_]);
      continue;
    }
    if (c == '"' || c == '\'') {
      while (at_ > 0 && template_[--at_] != c) {
        erase_on_screen();
        // Never into the protected start: a literal the full result took only in part must not
        // take protected text with it.
        if (flags_.copy_literals && position_ > *protected_start_) --position_;
      }
      continue;
    }
    if (c == '>' || c == ']') at_ = set_opening(at_);
    return;  // the input position
  }
}

std::int16_t FieldEditor::run() {
  for (;;) {
    if (!advance()) return end(FIELD_TEMPLATE_ERROR);
    // Keys without a character do nothing; so does a refused or surplus character, below.
    unsigned char c = next_character();
    if (c == 0) continue;
    if (!protected_start_) protected_start_ = position_;
    if (c == kEsc) {
      if (flags_.esc_abandons) return end(FIELD_ESC);
      continue;
    }
    if (c == kEnter) {
      if (flags_.enter_ends || used_up_) return end(FIELD_ENTER);
      continue;
    }
    if (c == kBackspace) {
      backspace();
      continue;
    }
    if (used_up_) continue;

    char typed = static_cast<char>(c);
    if (flags_.mixed_case) typed = capitalise_char(typed, result_, position_);
    if (flags_.lower_case) typed = lower(typed);
    if (flags_.upper_case) typed = upper(typed);

    char element = template_[at_];
    std::size_t next_at = at_ + 1;
    Test test;
    if (element == '<' || element == '[') {
      const char* closing = std::strchr(template_ + at_ + 1, element == '<' ? '>' : ']');
      if (!closing) return end(FIELD_TEMPLATE_ERROR);
      bool listed = std::memchr(template_ + at_ + 1, typed, static_cast<std::size_t>(closing - template_ - at_ - 1));
      test = listed == (element == '<') ? Test::accepted : Test::refused;
      next_at = static_cast<std::size_t>(closing - template_) + 1;
    } else {
      test = test_class(element, static_cast<unsigned char>(typed));
      if (test == Test::accepted) {
        if (element == 'L') typed = lower(typed);
        if (element == 'M') typed = capitalise_char(typed, result_, position_);
        if (element == 'U') typed = upper(typed);
      }
    }
    if (test == Test::template_error) return end(FIELD_TEMPLATE_ERROR);
    // A refused character is not shown; so is one the result has no room for.
    if (test == Test::refused || position_ >= capacity_) continue;
    screen_.put_char(flags_.echo_blank || element == 'P' ? ' ' : typed);
    result_[position_++] = typed;
    at_ = next_at;
  }
}

}  // namespace

char capitalise_char(char c, const char* result, std::size_t position) {
  bool word_start = position == 0 || (result[position - 1] != '\0' && std::strchr(" ,-./_", result[position - 1]));
  return word_start ? upper(c) : lower(c);
}

std::int16_t edit_field(char* result, std::size_t result_size, const char* edit_template,
                        const char* default_text) {
  if (result_size == 0) return FIELD_TEMPLATE_ERROR;
  return FieldEditor(result, result_size, edit_template, default_text).run();
}
