#include "comments/anchor_location.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "comments/anchor_fingerprints.hpp"

namespace brindlemoor::comments {
namespace {

constexpr std::string_view old_revision = "rev-1";
constexpr std::string_view new_revision = "rev-2";

std::string join(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\n" : "") + lines[i];
  return text;
}

// Distinct numbered lines, so that every block is unique.
std::vector<std::string> numbered(int count, std::string_view prefix = "line") {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back(fmt::format("{} {}", prefix, i));
  return lines;
}

CommentAnchor anchor_on(const std::vector<std::string>& lines, std::int64_t start_line, std::int64_t start_column,
                        std::int64_t end_line, std::int64_t end_column, std::string_view revision = old_revision) {
  auto anchor = build_comment_anchor(
      "src/lib.rs", revision, static_cast<std::int64_t>(lines.size()),
      [&](std::uint32_t line) { return lines.at(line - 1); }, start_line, start_column, end_line, end_column);
  EXPECT_TRUE(anchor) << (anchor ? "" : anchor.error());
  return anchor ? *anchor : CommentAnchor{};
}

TEST(AnchorFingerprints, KnownValuesOfOneAndTwoLines) {
  const std::vector<std::string_view> abc{"abc"};
  const std::vector<std::string_view> a_b{"a", "b"};
  EXPECT_EQ(line_block_fingerprint(abc), "1:3:1a47e90b:4df850e8");
  EXPECT_EQ(selected_lines_signature(abc), "1:4dac4938");
  EXPECT_EQ(line_block_fingerprint(a_b), "2:3:28e4c710:e27296f9");
  EXPECT_EQ(selected_lines_signature(a_b), "2:66a62a58");
  EXPECT_EQ(line_block_fingerprint({}), "0:0:811c9dc5:814a6485");
}

TEST(AnchorFingerprints, AnyWindowOfThePrefixTableEqualsTheSignatureOfItsLinesAlone) {
  const auto text = numbered(40);
  const std::vector<std::string_view> lines(text.begin(), text.end());
  const SignatureTable table(lines);
  for (const auto& [first, count] :
       std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}, {1, 40}, {7, 3}, {40, 1}}) {
    const auto alone = selected_lines_signature(std::span(lines).subspan(first - 1, count));
    EXPECT_EQ(table.window(first, count), parse_signature(alone)) << first << "+" << count;
  }
  EXPECT_FALSE(parse_signature("1:04dac4938"));  // only the canonical text compares equal
  EXPECT_FALSE(parse_signature("1:4DAC4938"));
}

TEST(AnchorFingerprints, LinesSplitAtEveryLineEndAndColumnsCountUtf16Units) {
  const auto split = split_comment_lines("a\r\nb\rc\n");
  EXPECT_EQ(split.lines, (std::vector<std::string_view>{"a", "b", "c", ""}));
  EXPECT_EQ(utf16_length("abc"), 3U);
  EXPECT_EQ(utf16_length("\xC3\xA9"), 1U);          // é: one unit, two bytes
  EXPECT_EQ(utf16_length("\xE2\x82\xAC"), 1U);      // €: one unit, three bytes
  EXPECT_EQ(utf16_length("\xF0\x9F\x98\x80"), 2U);  // an emoji: a surrogate pair
}

TEST(BuildCommentAnchor, TakesContextFingerprintsAndTheSelectionsSignature) {
  const auto lines = numbered(10);
  const auto anchor = anchor_on(lines, 5, 2, 6, 4);
  EXPECT_EQ(anchor.before_line_count, 3U);
  EXPECT_EQ(anchor.before_fingerprint,
            line_block_fingerprint(std::vector<std::string_view>{"line 2", "line 3", "line 4"}));
  EXPECT_EQ(anchor.after_line_count, 3U);
  EXPECT_EQ(anchor.selected_line_count, 2U);
  EXPECT_EQ(anchor.selected_signature, selected_lines_signature(std::vector<std::string_view>{"line 5", "line 6"}));
  EXPECT_EQ(anchor.relative_path, "src/lib.rs");
  EXPECT_FALSE(anchor.truncated);
  EXPECT_EQ(std::tie(anchor.start_line, anchor.start_column, anchor.end_line, anchor.end_column),
            std::make_tuple(5U, 2U, 6U, 4U));

  // Fewer context lines at the ends of the file.
  const auto top = anchor_on(lines, 1, 1, 1, 3);
  EXPECT_EQ(top.before_line_count, 0U);
  EXPECT_EQ(top.before_fingerprint, "0:0:811c9dc5:814a6485");
  EXPECT_EQ(anchor_on(lines, 9, 1, 10, 1).after_line_count, 0U);
}

TEST(BuildCommentAnchor, AnEmptySelectionIsTheWholeLineInUtf16ColumnsAndABackwardOneTurnsRound) {
  const std::vector<std::string> lines{"first", "caf\xC3\xA9 \xF0\x9F\x98\x80", "last\r"};
  const auto cursor = anchor_on(lines, 2, 4, 2, 4);
  EXPECT_EQ(std::tie(cursor.start_line, cursor.start_column, cursor.end_line, cursor.end_column),
            std::make_tuple(2U, 1U, 2U, 8U));  // "café " is 5 units, the emoji 2
  const auto backwards = anchor_on(lines, 3, 2, 1, 5);
  EXPECT_EQ(std::tie(backwards.start_line, backwards.start_column, backwards.end_line, backwards.end_column),
            std::make_tuple(1U, 5U, 3U, 2U));
  // A trailing CR of a line read from the editor is not part of the line.
  EXPECT_EQ(anchor_on(lines, 3, 1, 3, 2).selected_fingerprint,
            line_block_fingerprint(std::vector<std::string_view>{"last"}));
  // A range running past the end is clamped to the file.
  EXPECT_EQ(anchor_on(lines, 2, 1, 90, 1).end_line, 3U);
}

TEST(BuildCommentAnchor, RefusesWithTheEditorsSentences) {
  const std::vector<std::string> lines{"only"};
  auto read = [&](std::uint32_t line) { return lines.at(line - 1); };
  struct Case {
    std::string_view revision;
    std::int64_t line_count;
    std::int64_t start_line;
    std::string_view path;
    std::string_view error;
  };
  const std::string long_revision(257, 'a');
  for (const auto& c : std::vector<Case>{
           {"", 1, 1, "a.rs", "A bounded comment anchor revision is required."},
           {long_revision, 1, 1, "a.rs", "A bounded comment anchor revision is required."},
           {std::string_view("r\0v", 3), 1, 1, "a.rs", "A bounded comment anchor revision is required."},
           {"r", 0, 1, "a.rs", "Comment anchor line count is invalid."},
           {"r", 1'000'001, 1, "a.rs", "Comment anchor line count is invalid."},
           {"r", 1, 0, "a.rs", "Comment anchor range is invalid."},
           {"r", 1, 1'000'001, "a.rs", "Comment anchor range is invalid."},
           {"r", 1, 1, "../a.rs", "Comment anchor path is invalid."},
       }) {
    const auto anchor = build_comment_anchor(c.path, c.revision, c.line_count, read, c.start_line, 1, 1, 2);
    ASSERT_FALSE(anchor) << c.error;
    EXPECT_EQ(anchor.error(), c.error);
  }
}

TEST(BuildCommentAnchor, ANinetyLineRangeFingerprintsItsFirstEightyLinesAndIsTruncated) {
  const auto lines = numbered(100);
  const auto anchor = anchor_on(lines, 5, 1, 94, 1);
  EXPECT_TRUE(anchor.truncated);
  EXPECT_EQ(anchor.selected_line_count, 80U);
  const std::vector<std::string_view> first_eighty(lines.begin() + 4, lines.begin() + 84);
  EXPECT_EQ(anchor.selected_fingerprint, line_block_fingerprint(first_eighty));
  EXPECT_EQ(anchor.end_line, 94U);
}

TEST(BuildCommentAnchor, TheByteBudgetCutsTheSelectionAtACharacterBoundary) {
  // 12,288 bytes in all: 6,000 + 1 + 6,000 + 1 leaves 286 bytes for the third line.
  const std::string wide(6000, 'x');
  std::string third;
  for (int i = 0; i < 200; ++i) third += "\xC3\xA9";  // 400 bytes of two-byte characters
  const std::vector<std::string> lines{wide, wide, third, "after"};
  const auto anchor = anchor_on(lines, 1, 1, 4, 1);
  EXPECT_TRUE(anchor.truncated);
  EXPECT_EQ(anchor.selected_line_count, 3U);
  const std::vector<std::string_view> taken{wide, wide, std::string_view(third).substr(0, 286)};
  EXPECT_EQ(anchor.selected_fingerprint, line_block_fingerprint(taken));
}

struct RelocationCase {
  std::string name;
  std::vector<std::string> before_edit;
  std::int64_t start_line, end_line;
  std::vector<std::string> after_edit;
  AnchorRelocationStatus status;
  AnchorRelocationReason reason;
  CommentConfidence confidence;
  std::uint32_t new_start_line = 0;  // 0: no anchor
  std::uint32_t new_end_line = 0;
};

std::vector<std::string> with(std::vector<std::string> lines, std::size_t index, std::string text) {
  lines.at(index) = std::move(text);
  return lines;
}
std::vector<std::string> inserted(std::vector<std::string> lines, std::size_t index, int count) {
  for (int i = 0; i < count; ++i)
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index), "new " + std::to_string(i));
  return lines;
}

TEST(RelocateCommentAnchor, FollowsTheRangeThroughEdits) {
  using S = AnchorRelocationStatus;
  using R = AnchorRelocationReason;
  using C = CommentConfidence;
  const auto file = numbered(20);
  // Lines 8..10 commented; context 5..7 above and 11..13 below.
  auto duplicated = file;
  duplicated.insert(duplicated.end(), file.begin() + 4, file.begin() + 13);
  const std::vector<RelocationCase> cases{
      {"the same content", file, 8, 10, file, S::remapped, R::revision_changed, C::exact, 8, 10},
      {"lines inserted above", file, 8, 10, inserted(file, 2, 4), S::remapped, R::revision_changed, C::exact, 12, 14},
      {"a selected line edited", file, 8, 10, with(file, 8, "edited"), S::remapped, R::revision_changed, C::high, 8,
       10},
      {"the line below changed", file, 8, 10, with(file, 10, "changed"), S::remapped, R::revision_changed, C::medium, 8,
       10},
      {"the line above changed", file, 8, 10, with(file, 6, "changed"), S::remapped, R::revision_changed, C::medium, 8,
       10},
      {"the block duplicated with its context", file, 8, 10, duplicated, S::ambiguous, R::ambiguous_context, C::none},
      {"the block and its context gone", file, 8, 10, numbered(20, "other"), S::stale, R::not_found, C::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stored = anchor_on(c.before_edit, c.start_line, 1, c.end_line, 3);
    const auto result = relocate_comment_anchor(stored, join(c.after_edit), new_revision);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_EQ(result.confidence, c.confidence);
    if (c.new_start_line == 0) {
      EXPECT_FALSE(result.anchor);
      continue;
    }
    ASSERT_TRUE(result.anchor);
    EXPECT_EQ(result.anchor->start_line, c.new_start_line);
    EXPECT_EQ(result.anchor->end_line, c.new_end_line);
    EXPECT_EQ(result.anchor->base_revision, new_revision);
    // The new anchor is the one a client would take on the new content.
    EXPECT_EQ(*result.anchor, anchor_on(c.after_edit, c.new_start_line, 1, c.new_end_line, 3, new_revision));
  }
}

TEST(RelocateCommentAnchor, TheSameRevisionAndPlaceIsUnchanged) {
  const auto file = numbered(20);
  const auto stored = anchor_on(file, 8, 1, 10, 3);
  const auto result = relocate_comment_anchor(stored, join(file), old_revision);
  EXPECT_EQ(result.status, AnchorRelocationStatus::unchanged);
  EXPECT_EQ(result.reason, AnchorRelocationReason::unchanged);
  EXPECT_EQ(result.confidence, CommentConfidence::exact);
  EXPECT_EQ(result.anchor, stored);
}

TEST(RelocateCommentAnchor, ContextOnOneSideOnlyIsFoundByTheSignature) {
  const auto file = numbered(10);
  const auto at_top = anchor_on(file, 1, 1, 2, 1);  // no lines above
  const auto top = relocate_comment_anchor(at_top, join(inserted(file, 5, 2)), new_revision);
  EXPECT_EQ(top.status, AnchorRelocationStatus::remapped);
  EXPECT_EQ(top.confidence, CommentConfidence::exact);
  const auto at_bottom = anchor_on(file, 9, 1, 10, 1);  // no lines below
  const auto bottom = relocate_comment_anchor(at_bottom, join(inserted(file, 0, 3)), new_revision);
  ASSERT_TRUE(bottom.anchor);
  EXPECT_EQ(bottom.anchor->start_line, 12U);
  EXPECT_EQ(bottom.confidence, CommentConfidence::exact);
}

TEST(RelocateCommentAnchor, AWholeFileSelectionIsFoundByItsSignatureUnlessTruncated) {
  const auto small = numbered(5);
  const auto whole = anchor_on(small, 1, 1, 5, 7);
  EXPECT_EQ(whole.before_line_count + whole.after_line_count, 0U);
  EXPECT_EQ(relocate_comment_anchor(whole, join(small), new_revision).confidence, CommentConfidence::exact);

  const auto large = numbered(90);
  const auto truncated = anchor_on(large, 1, 1, 90, 7);
  ASSERT_TRUE(truncated.truncated);
  const auto result = relocate_comment_anchor(truncated, join(large), old_revision);
  EXPECT_EQ(result.status, AnchorRelocationStatus::stale);
  EXPECT_EQ(result.reason, AnchorRelocationReason::not_found);
  EXPECT_EQ(result.confidence, CommentConfidence::none);
  EXPECT_FALSE(result.anchor);
}

TEST(RelocateCommentAnchor, ColumnsAreClampedToTheNewLinesInUtf16Units) {
  const std::vector<std::string> file{"a", "b", "c", "a long selected line", "d", "e", "f"};
  const auto stored = anchor_on(file, 4, 15, 4, 21);
  auto edited = with(file, 3, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80 x");  // 2 + 2 + 2 units
  const auto result = relocate_comment_anchor(stored, join(edited), new_revision);
  ASSERT_TRUE(result.anchor);
  EXPECT_EQ(result.confidence, CommentConfidence::high);
  EXPECT_EQ(result.anchor->start_column, 7U);
  EXPECT_EQ(result.anchor->end_column, 7U);
}

TEST(RelocateCommentAnchor, TooManyCandidatesAreAmbiguousAndUnusableInputIsStale) {
  // The same context and line everywhere: more than 256 places score.
  std::vector<std::string> repeated(600, "same");
  const auto stored = anchor_on(repeated, 300, 1, 300, 2);
  const auto crowded = relocate_comment_anchor(stored, join(repeated), new_revision);
  EXPECT_EQ(crowded.status, AnchorRelocationStatus::ambiguous);
  EXPECT_EQ(crowded.reason, AnchorRelocationReason::ambiguous_context);

  const auto file = numbered(20);
  const auto good = anchor_on(file, 8, 1, 10, 3);
  auto bad_path = good;
  bad_path.relative_path = "../secret";
  auto no_lines = good;
  no_lines.selected_line_count = 0;
  const std::string huge(max_relocated_content_units + 1, 'x');
  struct Case {
    std::string name;
    CommentAnchor anchor;
    std::string content;
    std::string revision;
    AnchorRelocationReason reason;
  };
  for (const auto& c : std::vector<Case>{
           {"a path outside the workspace", bad_path, join(file), "r", AnchorRelocationReason::invalid_anchor},
           {"no selected lines", no_lines, join(file), "r", AnchorRelocationReason::invalid_anchor},
           {"no current revision", good, join(file), "", AnchorRelocationReason::invalid_anchor},
           {"content over the limit", good, huge, "r", AnchorRelocationReason::invalid_anchor},
           {"more than 50,000 lines", good, std::string(max_searched_lines, '\n'), "r",
            AnchorRelocationReason::not_found},
       }) {
    SCOPED_TRACE(c.name);
    const auto result = relocate_comment_anchor(c.anchor, c.content, c.revision);
    EXPECT_EQ(result.status, AnchorRelocationStatus::stale);
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_EQ(result.confidence, CommentConfidence::none);
    EXPECT_FALSE(result.anchor);
  }
}

TEST(ScoreAnchorCandidate, ScoresEachMatchingPart) {
  const auto file = numbered(20);
  const std::vector<std::string_view> lines(file.begin(), file.end());
  const auto anchor = anchor_on(file, 8, 1, 10, 3);
  const auto exact = score_anchor_candidate(anchor, lines, 8, 10);
  EXPECT_TRUE(exact.before_match && exact.after_match && exact.selected_match);
  EXPECT_EQ(exact.score, 4);
  const auto shifted = score_anchor_candidate(anchor, lines, 9, 11);
  EXPECT_EQ(shifted.score, 0);
  const auto longer = score_anchor_candidate(anchor, lines, 8, 11);  // same start, after context no longer below
  EXPECT_TRUE(longer.before_match);
  EXPECT_FALSE(longer.selected_match);
  EXPECT_EQ(longer.score, 2);
}

TEST(CommentAnchorVerdict, StoresOnlyAChangedAnchorOrState) {
  const auto file = numbered(20);
  FileCommentThread thread;
  thread.anchor = anchor_on(file, 8, 1, 10, 3);
  thread.anchor_state = CommentAnchorState::active;
  thread.confidence = CommentConfidence::exact;

  // The same place in a new revision: the anchor changes (its revision).
  const auto moved = comment_anchor_verdict(thread, relocate_comment_anchor(thread.anchor, join(file), new_revision));
  EXPECT_TRUE(moved.store);
  EXPECT_EQ(moved.anchor_state, CommentAnchorState::active);
  EXPECT_EQ(moved.anchor.base_revision, new_revision);

  // Unchanged: nothing to store, even with another stored confidence.
  thread.confidence = CommentConfidence::low;
  const auto same = comment_anchor_verdict(thread, relocate_comment_anchor(thread.anchor, join(file), old_revision));
  EXPECT_FALSE(same.store);
  EXPECT_EQ(same.confidence, CommentConfidence::exact);

  // Lost: the stored anchor stays, the state becomes stale, once.
  const auto lost = relocate_comment_anchor(thread.anchor, join(numbered(20, "other")), new_revision);
  const auto stale = comment_anchor_verdict(thread, lost);
  EXPECT_TRUE(stale.store);
  EXPECT_EQ(stale.anchor, thread.anchor);
  EXPECT_EQ(stale.anchor_state, CommentAnchorState::stale);
  EXPECT_EQ(stale.confidence, CommentConfidence::none);
  thread.anchor_state = CommentAnchorState::stale;
  EXPECT_FALSE(comment_anchor_verdict(thread, lost).store);
}

TEST(NormalizeClientCommentPath, DropsEmptyAndDotComponentsButRefusesEscapes) {
  EXPECT_EQ(normalize_client_comment_path("src\\\\lib.rs"), "src/lib.rs");
  EXPECT_EQ(normalize_client_comment_path("./src//lib.rs/"), "src/lib.rs");
  for (const std::string_view refused : {"/src/lib.rs", "C:/lib.rs", "src/../lib.rs", "", "./"}) {
    EXPECT_FALSE(normalize_client_comment_path(refused)) << refused;
  }
}

}  // namespace
}  // namespace brindlemoor::comments
