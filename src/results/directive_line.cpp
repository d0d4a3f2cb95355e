#include "directive_line.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The blanks the C library's scan passes over.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

DirectiveKind kind_of(std::string_view word) {
  if (word == "*battery_test") return DirectiveKind::test_switch;
  if (word == "*charge") return DirectiveKind::charge;
  if (word == "*discharge") return DirectiveKind::discharge;
  if (word == "*trickle") return DirectiveKind::trickle;
  return DirectiveKind::unknown;
}

enum class NumberRead { read, missing, unusual };

// The next number from `p` as "%hd" or "%hu" reads a plain one: the blanks before it passed over,
// then up to 4 digits, which a blank or the end follows. Missing at the end of the line; unusual
// for anything that only sscanf reads as it does.
template <typename Number>
NumberRead read_plain_number(const char*& p, Number& value) {
  while (is_space(*p)) ++p;
  if (*p == '\0') return NumberRead::missing;
  int number = 0;
  const char* first_digit = p;
  for (; *p >= '0' && *p <= '9' && p - first_digit < 5; ++p) number = number * 10 + (*p - '0');
  const auto digits = p - first_digit;
  if (digits == 0 || digits > 4 || !(*p == '\0' || is_space(*p))) return NumberRead::unusual;
  value = static_cast<Number>(number);
  return NumberRead::read;
}

}  // namespace

Directive read_directive_exactly(const char (&line)[LINE_LENGTH]) {
  char word[LINE_LENGTH] = "";
  std::sscanf(line, "%80s", word);
  Directive directive;
  directive.kind = kind_of(word);
  if (directive.kind == DirectiveKind::test_switch) {
    std::sscanf(line, "%*s %hd", &directive.on_off);
  } else if (directive.kind != DirectiveKind::unknown) {
    std::sscanf(line, "%*s %hd %hu", &directive.on_off, &directive.channel);
  }
  return directive;
}

Directive read_directive(const char (&line)[LINE_LENGTH]) {
  // The first word: every byte up to a blank or the end, all of it within the line's 80.
  const char* p = line;
  while (*p != '\0' && !is_space(*p)) ++p;
  if (p == line) return read_directive_exactly(line);
  Directive directive;
  directive.kind = kind_of(std::string_view(line, static_cast<std::size_t>(p - line)));
  if (directive.kind == DirectiveKind::unknown) return directive;
  NumberRead on_off = read_plain_number(p, directive.on_off);
  if (on_off == NumberRead::unusual) return read_directive_exactly(line);
  if (on_off == NumberRead::missing || directive.kind == DirectiveKind::test_switch) return directive;
  if (read_plain_number(p, directive.channel) == NumberRead::unusual) return read_directive_exactly(line);
  return directive;
}
