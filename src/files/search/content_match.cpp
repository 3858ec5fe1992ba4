#include "files/search/content_match.hpp"

#include "files/search/search_scoring.hpp"
#include "support/text/byte_blocks.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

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

// The first place at or after `from` where the raw bytes hold `query` with
// each letter in either case, high bytes simply not matching.
std::size_t find_folded(std::string_view text, std::size_t from, const FoldedQuery& query) {
  const std::size_t first = query.first_anchor();
  const std::size_t second = query.second_anchor();
  const auto first_byte = block_of(query.byte(first));
  const auto first_fold = block_of(query.fold(first));
  const auto second_byte = block_of(query.byte(second));
  const auto second_fold = block_of(query.fold(second));
  std::size_t at = from;
  for (; at + second + byte_block_size <= text.size(); at += byte_block_size) {
    const auto candidates = ((load_block(text.data() + at + first) | first_fold) == first_byte) &
                            ((load_block(text.data() + at + second) | second_fold) == second_byte);
    if (!any_lane_set(candidates)) continue;
    for (std::size_t lane = 0; lane < byte_block_size; ++lane) {
      if (candidates[lane] != 0 && query.matches_at(text, at + lane)) return at + lane;
    }
  }
  return query.find_in(text, at, text.size());
}

// Lower-casing turns only two characters that are not ASCII into ASCII
// letters: the Kelvin sign into "k", and the capital I with dot above into
// "i" followed by a combining dot (so that "i" can only end a match of an
// ASCII query). A line can hold an ASCII query through them alone.
constexpr std::string_view kelvin_sign = "\xE2\x84\xAA";
constexpr std::string_view capital_dotted_i = "\xC4\xB0";

// For a query that is not ASCII, the longest piece that a line's raw bytes
// must hold, letters in either case, for the line to hold the query once
// lower-cased: a run of ASCII without "k" or "i", which no other character
// lowers into. Empty when there is none.
std::string_view raw_piece(std::string_view query) {
  std::string_view longest;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= query.size(); ++at) {
    const bool ends = at == query.size() || static_cast<unsigned char>(query[at]) >= 0x80 || query[at] == 'k' ||
                      query[at] == 'i';
    if (!ends) continue;
    if (at - start > longest.size()) longest = query.substr(start, at - start);
    start = at + 1;
  }
  return longest;
}

// Where the next line that may hold the query starts its search: the
// candidates are found over the raw bytes, and every one whose line is not
// plainly a match is decided by decoding and lower-casing that line alone.
class CandidateLines {
 public:
  CandidateLines(std::string_view text, std::string_view query)
      : text_(text),
        whole_(find_non_ascii(query, 0) == npos),
        piece_(whole_ ? query : raw_piece(query)) {
    if (whole_) {
      if (query.find('k') != npos) specials_.push_back({kelvin_sign, text.find(kelvin_sign)});
      if (query.back() == 'i') specials_.push_back({capital_dotted_i, text.find(capital_dotted_i)});
    }
  }

  // The first candidate at or after `from`, and whether it is a match of the
  // whole query in raw bytes (not yet checked for other bytes in its line).
  struct Candidate {
    std::size_t at = npos;
    bool raw_match = false;
  };
  Candidate next(std::size_t from) {
    Candidate candidate;
    if (piece_.size() == 0) {
      candidate.at = find_non_ascii(text_, from);
    } else {
      if (!raw_known_ || raw_ < from) raw_ = find_folded(text_, from, piece_);
      raw_known_ = true;
      candidate = {raw_, whole_ && raw_ != npos};
    }
    for (auto& special : specials_) {
      if (special.at < from) special.at = text_.find(special.bytes, from);
      if (special.at < candidate.at) candidate = {special.at, false};
    }
    return candidate;
  }

 private:
  struct Special {
    std::string_view bytes;
    std::size_t at;  // the next place it stands; npos once there is none
  };
  std::string_view text_;
  bool whole_;  // an ASCII query: the piece is all of it
  FoldedQuery piece_;
  std::size_t raw_ = npos;  // the next raw match once known; npos once there is none
  bool raw_known_ = false;
  std::vector<Special> specials_;
};

}  // namespace

std::optional<LineHit> first_line_hit(std::string_view bytes, const LineSearch& search, bool& stopped) {
  stopped = false;
  const std::string_view query = search.lowered_query;
  std::size_t from = 0;
  std::uint64_t number = 1;
  std::size_t counted_until = 0;
  const auto line_number = [&](std::size_t start) {
    number += static_cast<std::uint64_t>(std::count(bytes.begin() + static_cast<std::ptrdiff_t>(counted_until),
                                                    bytes.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
    counted_until = start;
    return number;
  };
  // An empty query, or one that spans lines, is judged on every line.
  const bool every_line = query.empty() || query.find_first_of("\r\n") != npos;
  std::optional<CandidateLines> candidates;
  if (!every_line) candidates.emplace(bytes, query);
  const auto cancelled = [&] { return search.cancelled && *search.cancelled && (*search.cancelled)(); };
  if (cancelled()) {
    stopped = true;
    return std::nullopt;
  }
  while (from < bytes.size()) {
    std::size_t at = from;
    bool raw_match = false;
    if (candidates) {
      const auto candidate = candidates->next(from);
      if (candidate.at == npos) return std::nullopt;
      at = candidate.at;
      raw_match = candidate.raw_match;
    }
    if (cancelled()) {
      stopped = true;
      return std::nullopt;
    }
    const std::size_t start = line_start(bytes, at);
    const std::size_t end = line_end(bytes, at);
    const std::string_view raw_line = without_carriage_return(bytes.substr(start, end - start));
    if (raw_match && find_non_ascii(raw_line, 0) == npos) {
      return line_hit(line_number(start), at - start, raw_line, search.preview_chars);
    }
    const std::string line = support::decode_lossy(raw_line);
    if (const std::size_t found = lower_case_text(line).find(query); found != npos) {
      return line_hit(line_number(start), found, line, search.preview_chars);
    }
    from = end + 1;
  }
  return std::nullopt;
}

}  // namespace brindlemoor::files
