// The words of the kit's settings and of what printers say of themselves: blanks around them, and
// letters in either case.
#pragma once

#include <strings.h>

#include <string_view>

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// `text` without the blanks and tabs at its ends, nor a CR at its end.
inline std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

inline bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}
