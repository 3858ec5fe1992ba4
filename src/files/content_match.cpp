#include "files/content_match.hpp"

#include "files/search_scoring.hpp"
#include "support/byte_blocks.hpp"
#include "support/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace brindlemoor::files {
namespace {

constexpr std::size_t npos = std::string_view::npos;

using support::any_lane_set;
using support::block_of;
using support::byte_block_size;
using support::load_block;

bool is_ascii_letter(unsigned char byte) { return byte >= 'a' && byte <= 'z'; }

// How common a byte is in source text and prose, both cases together; the
// rarer a query byte, the fewer false starts it gives.
int commonness(unsigned char byte) {
  static constexpr std::string_view by_frequency =
      " etaoinsrlcdu\n\tmph.,;()=_fgybv\"'/:-kxwj{}[]0123456789>*<#&|+!qz\\$%@^~`?";
  const auto at = by_frequency.find(static_cast<char>(byte));
  return at == npos ? 0 : static_cast<int>(by_frequency.size() - at);
}

// A lower-cased ASCII query, matched byte by byte: a query letter stands for
// itself and its capital, any other byte only for itself.
class FoldedQuery {
 public:
  explicit FoldedQuery(std::string_view query) : query_(query) {
    for (std::size_t i = 0; i < query.size(); ++i) {
      if (commonness(byte(i)) < commonness(byte(rare_))) rare_ = i;
    }
    for (std::size_t i = 0; i < query.size(); ++i) {
      if (i != rare_ && (other_ == rare_ || commonness(byte(i)) < commonness(byte(other_)))) other_ = i;
    }
  }

  std::size_t size() const { return query_.size(); }
  // The two bytes a candidate is first tested by (the same one for a one-byte query).
  std::size_t first_anchor() const { return std::min(rare_, other_); }
  std::size_t second_anchor() const { return std::max(rare_, other_); }
  unsigned char byte(std::size_t i) const { return static_cast<unsigned char>(query_[i]); }
  unsigned char fold(std::size_t i) const { return is_ascii_letter(byte(i)) ? 0x20 : 0; }

  bool matches_at(std::string_view text, std::size_t at) const {
    if (at + query_.size() > text.size()) return false;
    for (std::size_t i = 0; i < query_.size(); ++i) {
      if ((static_cast<unsigned char>(text[at + i]) | fold(i)) != byte(i)) return false;
    }
    return true;
  }

  // The first match that starts in [from, to) and ends by `to`.
  std::size_t find_in(std::string_view text, std::size_t from, std::size_t to) const {
    for (std::size_t at = from; at + query_.size() <= to; ++at) {
      if (matches_at(text.substr(0, to), at)) return at;
    }
    return npos;
  }

 private:
  std::string_view query_;
  std::size_t rare_ = 0;
  std::size_t other_ = 0;
};

std::size_t first_non_ascii(std::string_view text, std::size_t from, std::size_t to) {
  for (std::size_t at = from; at < to; ++at) {
    if (static_cast<unsigned char>(text[at]) >= 0x80) return at;
  }
  return npos;
}

// First byte of 0x80 or above, a block at a time.
std::size_t find_non_ascii(std::string_view text, std::size_t from) {
  std::size_t at = from;
  const auto high = block_of(0x80);
  for (; at + byte_block_size <= text.size(); at += byte_block_size) {
    if (any_lane_set(load_block(text.data() + at) & high)) return first_non_ascii(text, at, at + byte_block_size);
  }
  return first_non_ascii(text, at, text.size());
}

std::size_t line_start(std::string_view text, std::size_t at) {
  const auto newline = text.rfind('\n', at == 0 ? 0 : at - 1);
  return at == 0 || newline == npos ? 0 : newline + 1;
}

std::size_t line_end(std::string_view text, std::size_t at) {
  const auto newline = text.find('\n', at);
  return newline == npos ? text.size() : newline;
}

std::uint64_t line_number_at(std::string_view text, std::size_t start) {
  return 1 + static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
}

std::string_view without_carriage_return(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view cut_to_chars(std::string_view text, std::size_t chars) {
  std::size_t at = 0;
  for (std::size_t count = 0; count < chars && at < text.size(); ++count) {
    const auto lead = static_cast<unsigned char>(text[at]);
    at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  return text.substr(0, std::min(at, text.size()));
}

LineHit line_hit(std::uint64_t number, std::size_t offset, std::string_view line, std::size_t preview_chars) {
  return {number, offset + 1, std::string(cut_to_chars(support::trim_white_space(line), preview_chars))};
}

// Where the ASCII pass ended: at a hit, or at the start of the first line it
// cannot judge (one holding another byte), or at the end.
struct AsciiPass {
  std::size_t hit = npos;
  std::size_t resume = npos;  // where line-by-line matching takes over; npos: nothing left
};

// A hit whose line holds only ASCII stands; otherwise its line is matched
// again line by line.
AsciiPass judge_hit(std::string_view text, std::size_t hit, std::size_t ascii_until) {
  const std::size_t end = line_end(text, hit);
  if (end <= ascii_until || find_non_ascii(text.substr(0, end), ascii_until) == npos) return {hit, npos};
  return {npos, line_start(text, hit)};
}

// Up to the first byte of 0x80 or above, looks for the query; the lines
// before that byte's line are then known to hold no match.
AsciiPass ascii_pass(std::string_view text, const FoldedQuery& query) {
  const std::size_t first = query.first_anchor();
  const std::size_t second = query.second_anchor();
  const auto high = block_of(0x80);
  const auto first_byte = block_of(query.byte(first));
  const auto first_fold = block_of(query.fold(first));
  const auto second_byte = block_of(query.byte(second));
  const auto second_fold = block_of(query.fold(second));
  std::size_t at = 0;
  for (; at + second + byte_block_size <= text.size(); at += byte_block_size) {
    const auto here = load_block(text.data() + at);
    if (any_lane_set(here & high)) break;
    const auto candidates = ((load_block(text.data() + at + first) | first_fold) == first_byte) &
                            ((load_block(text.data() + at + second) | second_fold) == second_byte);
    if (!any_lane_set(candidates)) continue;
    for (std::size_t lane = 0; lane < byte_block_size; ++lane) {
      if (candidates[lane] != 0 && query.matches_at(text, at + lane)) {
        return judge_hit(text, at + lane, at + byte_block_size);
      }
    }
  }
  // The last bytes, or the block that holds the first other byte.
  const std::size_t other = find_non_ascii(text, at);
  const std::size_t ascii_end = other == npos ? text.size() : line_start(text, other);
  if (const auto hit = query.find_in(text, at, ascii_end); hit != npos) return {hit, npos};
  return {npos, other == npos ? npos : ascii_end};
}

// Line by line from `start`, each line decoded and lower-cased.
std::optional<LineHit> first_decoded_line_hit(std::string_view text, std::size_t start, const LineSearch& search,
                                              bool& stopped) {
  std::uint64_t number = line_number_at(text, start);
  for (std::size_t at = start; at < text.size(); ++number) {
    if (search.cancelled && *search.cancelled && (*search.cancelled)()) {
      stopped = true;
      return std::nullopt;
    }
    const std::size_t end = line_end(text, at);
    const std::string line = support::decode_lossy(without_carriage_return(text.substr(at, end - at)));
    const std::string lowered = lower_case_text(line);
    if (const std::size_t found = lowered.find(search.lowered_query); found != npos) {
      return line_hit(number, found, line, search.preview_chars);
    }
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<LineHit> first_line_hit(std::string_view bytes, const LineSearch& search, bool& stopped) {
  stopped = false;
  const std::string_view query = search.lowered_query;
  if (query.empty() || query.find_first_of("\r\n") != npos) return first_decoded_line_hit(bytes, 0, search, stopped);
  AsciiPass pass;
  if (find_non_ascii(query, 0) != npos) {
    // No ASCII line can hold it: only the lines from the first other byte on can.
    const std::size_t other = find_non_ascii(bytes, 0);
    pass.resume = other == npos ? npos : line_start(bytes, other);
  } else {
    pass = ascii_pass(bytes, FoldedQuery(query));
  }
  if (pass.hit != npos) {
    const std::size_t start = line_start(bytes, pass.hit);
    const std::string_view line = without_carriage_return(bytes.substr(start, line_end(bytes, pass.hit) - start));
    return line_hit(line_number_at(bytes, start), pass.hit - start, line, search.preview_chars);
  }
  if (pass.resume == npos) return std::nullopt;
  return first_decoded_line_hit(bytes, pass.resume, search, stopped);
}

}  // namespace brindlemoor::files
