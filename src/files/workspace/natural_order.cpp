#include "files/workspace/natural_order.hpp"

#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"

#include <cstddef>

namespace brindlemoor::files {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t digit_run_end(std::string_view text, std::size_t from) {
  while (from < text.size() && is_digit(text[from])) ++from;
  return from;
}

std::string_view strip_zeros(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
}

std::strong_ordering compare_digit_runs(std::string_view a, std::string_view b) {
  const std::string_view sa = strip_zeros(a);
  const std::string_view sb = strip_zeros(b);
  if (sa.size() != sb.size()) return sa.size() <=> sb.size();
  if (const auto by_digits = sa.compare(sb); by_digits != 0) return by_digits <=> 0;
  return a.size() <=> b.size();
}

}  // namespace

std::strong_ordering compare_names_naturally(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (true) {
    if (i == a.size() && j == b.size()) return std::strong_ordering::equal;
    if (i == a.size()) return std::strong_ordering::less;
    if (j == b.size()) return std::strong_ordering::greater;
    if (is_digit(a[i]) && is_digit(b[j])) {
      const std::size_t a_end = digit_run_end(a, i);
      const std::size_t b_end = digit_run_end(b, j);
      if (const auto order = compare_digit_runs(a.substr(i, a_end - i), b.substr(j, b_end - j)); order != 0) {
        return order;
      }
      i = a_end;
      j = b_end;
      continue;
    }
    // UTF-8 keeps code point order in byte order, so one character of each
    // compares as its bytes do.
    const std::size_t a_length = support::char_length_at(a, i);
    const std::size_t b_length = support::char_length_at(b, j);
    std::string_view ca = a.substr(i, a_length);
    std::string_view cb = b.substr(j, b_length);
    if (ca.size() == 1 && cb.size() == 1) {
      const auto fa = static_cast<unsigned char>(support::ascii_lower(ca[0]));
      const auto fb = static_cast<unsigned char>(support::ascii_lower(cb[0]));
      if (fa != fb) return fa <=> fb;
    } else if (const auto order = ca.compare(cb); order != 0) {
      return order <=> 0;
    }
    i += ca.size();
    j += cb.size();
  }
}

}  // namespace brindlemoor::files
