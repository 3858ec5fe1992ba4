#pragma once
// Where a comment's lines are now. An anchor is taken from the editor's
// selection when a comment is made; after every listing the editor looks for
// it again in the saved file's current content and stores its verdict. The
// back end never moves an anchor; this is the rule every client follows, and
// the one the tests hold the stored anchors to.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "comments/comment_records.hpp"

namespace brindlemoor::comments {

inline constexpr std::size_t anchor_selected_byte_budget = 12'288;
inline constexpr std::size_t max_relocated_content_units = 2'000'000;
inline constexpr std::size_t max_searched_lines = 50'000;
inline constexpr std::size_t max_anchor_candidates = 256;

// The client's reading of a path: as the store's, except that empty and "."
// components are dropped instead of refused.
std::optional<std::string> normalize_client_comment_path(std::string_view path);

// Reads line `n` (1-based) of the file open in the editor.
using CommentLineReader = std::function<std::string(std::uint32_t)>;

// The anchor of a selection in a saved file of `line_count` lines. An empty
// selection (start equal to end) stands for the cursor's whole line; a
// selection given backwards is turned round. Fails with the sentence the
// editor shows.
std::expected<CommentAnchor, std::string> build_comment_anchor(std::string_view relative_path,
                                                               std::string_view base_revision, std::int64_t line_count,
                                                               const CommentLineReader& read_line,
                                                               std::int64_t start_line, std::int64_t start_column,
                                                               std::int64_t end_line, std::int64_t end_column);

struct AnchorCandidateScore {
  bool before_match = false;
  bool after_match = false;
  bool selected_match = false;
  int score = 0;  // 3 for both contexts, 2 for one, 0 for neither; 1 more for the selected lines
};

// Lines `start_line`..`end_line` (1-based) of `lines` against the anchor.
AnchorCandidateScore score_anchor_candidate(const CommentAnchor& anchor, std::span<const std::string_view> lines,
                                            std::size_t start_line, std::size_t end_line);

enum class AnchorRelocationStatus : std::uint8_t { unchanged, remapped, stale, ambiguous };
inline constexpr std::array<std::string_view, 4> anchor_relocation_status_texts{"unchanged", "remapped", "stale",
                                                                                "ambiguous"};

enum class AnchorRelocationReason : std::uint8_t {
  unchanged,
  revision_changed,
  not_found,
  invalid_anchor,
  ambiguous_context
};
inline constexpr std::array<std::string_view, 5> anchor_relocation_reason_texts{
    "unchanged", "revision-changed", "not-found", "invalid-anchor", "ambiguous-context"};

struct AnchorRelocation {
  std::optional<CommentAnchor> anchor;  // none unless unchanged or remapped
  CommentConfidence confidence = CommentConfidence::none;
  AnchorRelocationReason reason = AnchorRelocationReason::invalid_anchor;
  AnchorRelocationStatus status = AnchorRelocationStatus::stale;
};

// Never fails: an unusable anchor or content is stale, several equally good
// places (or too many candidates) are ambiguous, each with no anchor.
AnchorRelocation relocate_comment_anchor(const CommentAnchor& stored, std::string_view content,
                                         std::string_view current_revision);

// What a client writes back after re-locating a listed thread.
struct CommentAnchorVerdict {
  CommentAnchor anchor;  // the new one, or the stored one when there is none
  CommentAnchorState anchor_state = CommentAnchorState::active;
  CommentConfidence confidence = CommentConfidence::none;
  // Only a changed anchor or anchor state is stored, never a confidence alone.
  bool store = false;
};
CommentAnchorVerdict comment_anchor_verdict(const FileCommentThread& thread, const AnchorRelocation& relocation);

}  // namespace brindlemoor::comments
