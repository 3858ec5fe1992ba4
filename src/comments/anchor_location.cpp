#include "comments/anchor_location.hpp"

#include <algorithm>
#include <vector>

#include "comments/anchor_fingerprints.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::comments {

namespace {

using Lines = std::span<const std::string_view>;

struct SelectedLines {
  std::vector<std::string_view> lines;
  bool truncated = false;
};

// Lines `start`..`end` (1-based) of `lines`, at most 80 of them and 12,288
// bytes counting one for each break between them; a line that does not fit
// is cut at a character boundary and ends the taking. Lines past the list
// read as empty.
SelectedLines select_lines(Lines lines, std::size_t start, std::size_t end) {
  SelectedLines out;
  out.truncated = end - start + 1 > max_selected_lines;
  const std::size_t last = std::min<std::size_t>(end, start + max_selected_lines - 1);
  std::size_t taken_bytes = 0;
  for (std::size_t k = start; k <= last; ++k) {
    const std::string_view line = k <= lines.size() ? lines[k - 1] : std::string_view();
    const std::size_t line_break = out.lines.empty() ? 0 : 1;
    if (taken_bytes + line_break >= anchor_selected_byte_budget) {
      out.truncated = true;
      break;
    }
    const std::size_t remaining = anchor_selected_byte_budget - taken_bytes - line_break;
    if (line.size() <= remaining) {
      out.lines.push_back(line);
      taken_bytes += line_break + line.size();
      continue;
    }
    out.lines.push_back(support::cut_at_byte_limit(line, remaining));
    out.truncated = true;
    break;
  }
  return out;
}

struct RangePosition {
  std::size_t start_line = 0;
  std::uint32_t start_column = 0;
  std::size_t end_line = 0;
  std::uint32_t end_column = 0;
};

// The anchor of a range from its context and selected lines.
CommentAnchor anchor_of_parts(Lines before, const SelectedLines& selected, Lines after, const RangePosition& range,
                              std::string_view revision, std::string_view path) {
  CommentAnchor anchor;
  anchor.after_fingerprint = line_block_fingerprint(after);
  anchor.after_line_count = static_cast<std::uint32_t>(after.size());
  anchor.base_revision = std::string(revision);
  anchor.before_fingerprint = line_block_fingerprint(before);
  anchor.before_line_count = static_cast<std::uint32_t>(before.size());
  anchor.end_column = range.end_column;
  anchor.end_line = static_cast<std::uint32_t>(range.end_line);
  anchor.relative_path = std::string(path);
  anchor.selected_fingerprint = line_block_fingerprint(selected.lines);
  anchor.selected_signature = selected_lines_signature(selected.lines);
  anchor.selected_line_count = static_cast<std::uint32_t>(selected.lines.size());
  anchor.start_column = range.start_column;
  anchor.start_line = static_cast<std::uint32_t>(range.start_line);
  anchor.truncated = selected.truncated;
  return anchor;
}

// The up to three lines above `start` and below `end` (1-based).
Lines lines_before(Lines lines, std::size_t start) {
  const std::size_t first = start > max_context_lines ? start - max_context_lines : 1;
  return lines.subspan(first - 1, start - first);
}
Lines lines_after(Lines lines, std::size_t end) {
  if (end >= lines.size()) return {};
  return lines.subspan(end, std::min<std::size_t>(max_context_lines, lines.size() - end));
}

CommentAnchor anchor_of_range(Lines lines, const RangePosition& range, std::string_view revision,
                              std::string_view path) {
  return anchor_of_parts(lines_before(lines, range.start_line), select_lines(lines, range.start_line, range.end_line),
                         lines_after(lines, range.end_line), range, revision, path);
}

bool in_positions(std::int64_t value) { return value >= 1 && value <= max_anchor_position; }

bool bounded_revision(std::string_view revision) {
  const auto units = utf16_length(revision);
  return units >= 1 && units <= max_revision_bytes && revision.find('\0') == std::string_view::npos;
}

// The byte count a fingerprint text names, to pass over blocks of another
// size without hashing them.
std::optional<std::size_t> fingerprint_bytes(std::string_view fingerprint) {
  const auto first = fingerprint.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = fingerprint.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::size_t bytes = 0;
  for (const char c : fingerprint.substr(first + 1, second - first - 1)) {
    if (c < '0' || c > '9' || bytes > max_relocated_content_units * 4) return std::nullopt;
    bytes = bytes * 10 + static_cast<std::size_t>(c - '0');
  }
  return bytes;
}

// Every line (ascending) whose `count` lines just above it, or just below it,
// exist in full and have the fingerprint.
std::vector<std::size_t> context_matches(Lines lines, std::size_t count, bool above, std::string_view fingerprint) {
  std::vector<std::size_t> found;
  const auto bytes = fingerprint_bytes(fingerprint);
  if (!bytes || count > lines.size()) return found;
  for (std::size_t position = 1; position <= lines.size(); ++position) {
    if (above ? position - 1 < count : position + count > lines.size()) continue;
    const auto block = lines.subspan(above ? position - 1 - count : position, count);
    if (line_block_bytes(block) == *bytes && line_block_fingerprint(block) == fingerprint) found.push_back(position);
  }
  return found;
}

struct Candidate {
  std::size_t start_line = 0;
  std::size_t end_line = 0;
  AnchorCandidateScore score;
};

class CandidateSearch {
 public:
  CandidateSearch(const CommentAnchor& anchor, Lines lines)
      : anchor_(anchor), lines_(lines), table_(lines), signature_(parse_signature(anchor.selected_signature)) {}

  // False once the collection overflowed.
  bool run() {
    const std::size_t before = anchor_.before_line_count;
    const std::size_t after = anchor_.after_line_count;
    const auto starts =
        before > 0 ? context_matches(lines_, before, true, anchor_.before_fingerprint) : std::vector<std::size_t>();
    const auto ends =
        after > 0 ? context_matches(lines_, after, false, anchor_.after_fingerprint) : std::vector<std::size_t>();
    if (before > 0 && after > 0) {
      for (const auto start : starts) {
        for (auto end = std::ranges::lower_bound(ends, start); end != ends.end() && *end < start + max_selected_lines;
             ++end) {
          if (!collect(start, *end)) return false;
        }
      }
      if (!found_.empty()) return true;
      return starts.empty() ? windows_ending_at(ends) : windows_starting_at(starts);
    }
    if (before > 0) return windows_starting_at(starts);
    if (after > 0) return windows_ending_at(ends);
    if (anchor_.truncated) return true;
    for (std::size_t start = 1; start <= lines_.size(); ++start) {
      if (!collect_window(static_cast<std::int64_t>(start))) return false;
    }
    return true;
  }

  const std::vector<Candidate>& found() const { return found_; }

 private:
  bool windows_starting_at(const std::vector<std::size_t>& starts) {
    for (const auto start : starts) {
      if (!collect_window(static_cast<std::int64_t>(start))) return false;
    }
    return true;
  }
  bool windows_ending_at(const std::vector<std::size_t>& ends) {
    const auto count = static_cast<std::int64_t>(anchor_.selected_line_count);
    for (const auto end : ends) {
      if (!collect_window(static_cast<std::int64_t>(end) - count + 1)) return false;
    }
    return true;
  }

  // The window of the selected line count from `start`, when it lies in the
  // content and has the stored signature.
  bool collect_window(std::int64_t start) {
    const std::size_t count = anchor_.selected_line_count;
    if (start < 1 || !signature_) return true;
    const auto first = static_cast<std::size_t>(start);
    if (first + count - 1 > lines_.size() || table_.window(first, count) != *signature_) return true;
    return collect(first, first + count - 1);
  }

  bool collect(std::size_t start, std::size_t end) {
    const auto score = score_anchor_candidate(anchor_, lines_, start, end);
    if (score.score < 2) return true;
    found_.push_back({start, end, score});
    return found_.size() <= max_anchor_candidates;
  }

  const CommentAnchor& anchor_;
  Lines lines_;
  SignatureTable table_;
  std::optional<SignatureValue> signature_;
  std::vector<Candidate> found_;
};

// The client's own check of a stored anchor before it searches.
bool usable_anchor(const CommentAnchor& anchor) {
  auto fingerprint = [](const std::string& text) { return !text.empty(); };
  return normalize_client_comment_path(anchor.relative_path).has_value() && bounded_revision(anchor.base_revision) &&
         in_positions(anchor.start_line) && in_positions(anchor.end_line) && in_positions(anchor.start_column) &&
         in_positions(anchor.end_column) && anchor.before_line_count <= max_context_lines &&
         anchor.after_line_count <= max_context_lines && anchor.selected_line_count >= 1 &&
         anchor.selected_line_count <= max_selected_lines && fingerprint(anchor.before_fingerprint) &&
         fingerprint(anchor.selected_fingerprint) && fingerprint(anchor.after_fingerprint) &&
         fingerprint(anchor.selected_signature);
}

AnchorRelocation without_anchor(AnchorRelocationStatus status, AnchorRelocationReason reason) {
  return {std::nullopt, CommentConfidence::none, reason, status};
}

CommentConfidence confidence_of(const AnchorCandidateScore& score) {
  if (score.score == 4) return CommentConfidence::exact;
  if (score.before_match && score.after_match) return CommentConfidence::high;
  if (score.before_match || score.after_match) return CommentConfidence::medium;
  if (score.selected_match) return CommentConfidence::low;
  return CommentConfidence::none;
}

std::uint32_t clamp_column(std::uint32_t column, std::string_view line) {
  const auto last = utf16_length(line) + 1;
  return static_cast<std::uint32_t>(std::clamp<std::size_t>(column, 1, last));
}

}  // namespace

std::optional<std::string> normalize_client_comment_path(std::string_view path) {
  std::string text(path);
  std::ranges::replace(text, '\\', '/');
  const bool drive =
      text.size() >= 2 && text[1] == ':' && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
  if (text.empty() || text.front() == '/' || drive) return std::nullopt;
  std::string out;
  std::string_view rest = text;
  for (;;) {
    const auto slash = rest.find('/');
    const auto component = rest.substr(0, slash);
    if (component == "..") return std::nullopt;
    if (!component.empty() && component != ".") {
      if (!out.empty()) out += '/';
      out += component;
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::expected<CommentAnchor, std::string> build_comment_anchor(std::string_view relative_path,
                                                               std::string_view base_revision, std::int64_t line_count,
                                                               const CommentLineReader& read_line,
                                                               std::int64_t start_line, std::int64_t start_column,
                                                               std::int64_t end_line, std::int64_t end_column) {
  if (!bounded_revision(base_revision)) return std::unexpected("A bounded comment anchor revision is required.");
  if (!in_positions(line_count)) return std::unexpected("Comment anchor line count is invalid.");
  if (!in_positions(start_line) || !in_positions(start_column) || !in_positions(end_line) ||
      !in_positions(end_column)) {
    return std::unexpected("Comment anchor range is invalid.");
  }
  const auto path = normalize_client_comment_path(relative_path);
  if (!path) return std::unexpected("Comment anchor path is invalid.");
  auto line_at = [&](std::int64_t line) {
    std::string text = read_line(static_cast<std::uint32_t>(line));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
  };
  if (start_line == end_line && start_column == end_column) {
    // An empty selection: the cursor's whole line.
    start_line = end_line = std::clamp<std::int64_t>(start_line, 1, line_count);
    start_column = 1;
    end_column = static_cast<std::int64_t>(utf16_length(line_at(start_line))) + 1;
  }
  if (start_line > end_line) {
    std::swap(start_line, end_line);
    std::swap(start_column, end_column);
  }
  start_line = std::clamp<std::int64_t>(start_line, 1, line_count);
  end_line = std::clamp<std::int64_t>(end_line, start_line, line_count);

  // Only the lines the anchor reads: the context and the first 80 of the range.
  std::vector<std::string> before_text;
  for (auto line = std::max<std::int64_t>(1, start_line - 3); line < start_line; ++line) {
    before_text.push_back(line_at(line));
  }
  std::vector<std::string> range_text;
  for (auto line = start_line; line <= std::min<std::int64_t>(end_line, start_line + 79); ++line) {
    range_text.push_back(line_at(line));
  }
  std::vector<std::string> after_text;
  for (auto line = end_line + 1; line <= std::min<std::int64_t>(line_count, end_line + 3); ++line) {
    after_text.push_back(line_at(line));
  }
  auto views = [](const std::vector<std::string>& texts) {
    return std::vector<std::string_view>(texts.begin(), texts.end());
  };
  const auto before = views(before_text);
  const auto range = views(range_text);
  const auto after = views(after_text);
  const auto height = static_cast<std::size_t>(end_line - start_line + 1);
  const RangePosition position{static_cast<std::size_t>(start_line), static_cast<std::uint32_t>(start_column),
                               static_cast<std::size_t>(end_line), static_cast<std::uint32_t>(end_column)};
  return anchor_of_parts(before, select_lines(range, 1, height), after, position, base_revision, *path);
}

AnchorCandidateScore score_anchor_candidate(const CommentAnchor& anchor, std::span<const std::string_view> lines,
                                            std::size_t start_line, std::size_t end_line) {
  AnchorCandidateScore out;
  if (start_line < 1 || end_line < start_line) return out;
  const std::size_t before = anchor.before_line_count;
  const std::size_t after = anchor.after_line_count;
  out.before_match = before == 0 || (start_line - 1 >= before && start_line - 1 <= lines.size() &&
                                     line_block_fingerprint(lines.subspan(start_line - 1 - before, before)) ==
                                         anchor.before_fingerprint);
  out.after_match = after == 0 || (end_line + after <= lines.size() &&
                                   line_block_fingerprint(lines.subspan(end_line, after)) == anchor.after_fingerprint);
  const auto selected = select_lines(lines, start_line, end_line);
  out.selected_match = selected.lines.size() == anchor.selected_line_count &&
                       line_block_fingerprint(selected.lines) == anchor.selected_fingerprint;
  out.score = (out.before_match && out.after_match   ? 3
               : out.before_match || out.after_match ? 2
                                                     : 0) +
              (out.selected_match ? 1 : 0);
  return out;
}

AnchorRelocation relocate_comment_anchor(const CommentAnchor& stored, std::string_view content,
                                         std::string_view current_revision) {
  const auto path = normalize_client_comment_path(stored.relative_path);
  if (!usable_anchor(stored) || !path || !bounded_revision(current_revision) ||
      utf16_length(content) > max_relocated_content_units) {
    return without_anchor(AnchorRelocationStatus::stale, AnchorRelocationReason::invalid_anchor);
  }
  const auto split = split_comment_lines(content);
  const Lines lines = split.lines;
  if (lines.size() > max_searched_lines) {
    return without_anchor(AnchorRelocationStatus::stale, AnchorRelocationReason::not_found);
  }
  CandidateSearch search(stored, lines);
  if (!search.run())
    return without_anchor(AnchorRelocationStatus::ambiguous, AnchorRelocationReason::ambiguous_context);
  const auto& found = search.found();
  if (found.empty()) return without_anchor(AnchorRelocationStatus::stale, AnchorRelocationReason::not_found);
  const auto best = std::ranges::max_element(
      found, [](const Candidate& a, const Candidate& b) { return a.score.score < b.score.score; });
  const auto ties = std::ranges::count_if(
      found, [&](const Candidate& candidate) { return candidate.score.score == best->score.score; });
  if (ties > 1) return without_anchor(AnchorRelocationStatus::ambiguous, AnchorRelocationReason::ambiguous_context);

  const RangePosition range{best->start_line, clamp_column(stored.start_column, lines[best->start_line - 1]),
                            best->end_line, clamp_column(stored.end_column, lines[best->end_line - 1])};
  AnchorRelocation out;
  out.anchor = anchor_of_range(lines, range, current_revision, *path);
  out.confidence = confidence_of(best->score);
  const bool unchanged = current_revision == stored.base_revision && best->start_line == stored.start_line &&
                         best->end_line == stored.end_line && best->score.score == 4;
  out.status = unchanged ? AnchorRelocationStatus::unchanged : AnchorRelocationStatus::remapped;
  out.reason = unchanged ? AnchorRelocationReason::unchanged : AnchorRelocationReason::revision_changed;
  return out;
}

CommentAnchorVerdict comment_anchor_verdict(const FileCommentThread& thread, const AnchorRelocation& relocation) {
  CommentAnchorVerdict verdict;
  verdict.anchor = relocation.anchor.value_or(thread.anchor);
  verdict.anchor_state = relocation.status == AnchorRelocationStatus::ambiguous ? CommentAnchorState::ambiguous
                         : relocation.status == AnchorRelocationStatus::stale   ? CommentAnchorState::stale
                                                                                : CommentAnchorState::active;
  verdict.confidence = relocation.confidence;
  verdict.store = verdict.anchor != thread.anchor || verdict.anchor_state != thread.anchor_state;
  return verdict;
}

}  // namespace brindlemoor::comments
