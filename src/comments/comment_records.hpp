#pragma once
// The records of file comments: where a thread points (its anchor: positions,
// the file revision and fingerprints of lines, never their text), the thread
// and its messages, and the closed vocabularies they use. Each is written as
// JSON in one fixed key order, which clients and the stored anchor rely on.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/engine/storage_error.hpp"
#include "support/json/enum_words.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::comments {

inline constexpr std::size_t max_anchor_json_bytes = 12'288;
inline constexpr std::uint32_t max_anchor_position = 1'000'000;
inline constexpr std::uint32_t max_context_lines = 3;
inline constexpr std::uint32_t max_selected_lines = 80;
inline constexpr std::size_t max_fingerprint_bytes = 256;
inline constexpr std::size_t max_signature_bytes = 128;
inline constexpr std::size_t max_revision_bytes = 256;
inline constexpr std::int64_t max_thread_messages = 500;

struct CommentAnchor {
  std::string after_fingerprint;
  std::uint32_t after_line_count = 0;
  std::string base_revision;
  std::string before_fingerprint;
  std::uint32_t before_line_count = 0;
  std::uint32_t end_column = 0;
  std::uint32_t end_line = 0;
  std::string relative_path;
  std::string selected_fingerprint;
  std::string selected_signature;
  std::uint32_t selected_line_count = 0;
  std::uint32_t start_column = 0;
  std::uint32_t start_line = 0;
  bool truncated = false;

  friend bool operator==(const CommentAnchor&, const CommentAnchor&) = default;
};
// Exactly the fourteen keys, integers 0..4294967295, in the stored order.
const support::RecordReader<CommentAnchor>& record_reader(support::Tag<CommentAnchor>);

enum class CommentStatus : std::uint8_t { open, resolved };
inline constexpr std::array<std::string_view, 2> comment_status_texts{"open", "resolved"};
constexpr std::span<const std::string_view> enum_names(support::Tag<CommentStatus>) { return comment_status_texts; }

enum class CommentAnchorState : std::uint8_t { active, stale, ambiguous };
inline constexpr std::array<std::string_view, 3> comment_anchor_state_texts{"active", "stale", "ambiguous"};
constexpr std::span<const std::string_view> enum_names(support::Tag<CommentAnchorState>) {
  return comment_anchor_state_texts;
}

enum class CommentConfidence : std::uint8_t { exact, high, medium, low, none };
inline constexpr std::array<std::string_view, 5> comment_confidence_texts{"exact", "high", "medium", "low", "none"};
constexpr std::span<const std::string_view> enum_names(support::Tag<CommentConfidence>) {
  return comment_confidence_texts;
}

enum class CommentAuthor : std::uint8_t { user, assistant, system };
inline constexpr std::array<std::string_view, 3> comment_author_texts{"user", "assistant", "system"};
constexpr std::span<const std::string_view> enum_names(support::Tag<CommentAuthor>) { return comment_author_texts; }

template <class E>
std::string_view comment_word(E value) {
  return support::enum_word(value);
}

// Exact, case-sensitive matches of the vocabularies; anything else is invalid input.
storage::StorageResult<CommentStatus> parse_comment_status(std::string_view text);
storage::StorageResult<CommentAnchorState> parse_comment_anchor_state(std::string_view text);
storage::StorageResult<CommentConfidence> parse_comment_anchor_confidence(std::string_view text);
storage::StorageResult<CommentAuthor> parse_comment_author(std::string_view text);

struct FileCommentMessage {
  CommentAuthor author = CommentAuthor::user;
  std::string body;
  std::string created_at;
  std::string id;
  std::int64_t sequence = 0;
  std::string thread_id;
  bool operator==(const FileCommentMessage&) const = default;
};
// Written as `author`, `body`, `createdAt`, `id`, `sequence`, `threadId`.
const support::RecordReader<FileCommentMessage>& record_reader(support::Tag<FileCommentMessage>);

struct FileCommentThread {
  CommentAnchor anchor;
  CommentAnchorState anchor_state = CommentAnchorState::active;
  CommentConfidence confidence = CommentConfidence::exact;
  std::string created_at;
  std::string id;
  std::vector<FileCommentMessage> messages;  // ascending sequence
  std::string relative_path;
  CommentStatus status = CommentStatus::open;
  std::string updated_at;  // the stamp the next write names
  std::string workspace_id;
  bool operator==(const FileCommentThread&) const = default;
};
// Written as `anchor`, `anchorState`, `confidence`, `createdAt`, `id`,
// `messages`, `relativePath`, `status`, `updatedAt`, `workspaceId`.
const support::RecordReader<FileCommentThread>& record_reader(support::Tag<FileCommentThread>);

// The path by the comment path rules, the four fingerprints and the revision
// as plain texts (the signature at most 128 bytes, the rest 256), context
// counts 0..3, selected count 1..80, lines and columns 1..1000000, and the
// start not after the end; the first failing rule ends the check.
storage::StorageResult<void> validate_comment_anchor(const CommentAnchor& anchor);

// The validated anchor as compact JSON in its stored key order, at most 12,288 bytes.
storage::StorageResult<std::string> serialize_comment_anchor_json(const CommentAnchor& anchor);

// A stored anchor: at most 12,288 bytes, exactly the fourteen keys each once
// with values of their types, and valid.
storage::StorageResult<CommentAnchor> parse_comment_anchor_json(std::string_view text);

// The nine text columns of a thread row, as read.
struct StoredCommentThread {
  std::string id;
  std::string workspace_id;
  std::string relative_path;
  std::string status;
  std::string anchor_state;
  std::string confidence;
  std::string anchor_json;
  std::string created_at;
  std::string updated_at;
};

// The six columns of a message row, as read.
struct StoredCommentMessage {
  std::string id;
  std::string thread_id;
  std::int64_t sequence = 0;
  std::string author;
  std::string body;
  std::string created_at;
};

// Every rule of the records applied to a stored row; any failure is invalid
// input. The thread's messages are left empty.
storage::StorageResult<FileCommentThread> comment_thread_from_row(const StoredCommentThread& row);
storage::StorageResult<FileCommentMessage> comment_message_from_row(const StoredCommentMessage& row);

nlohmann::ordered_json serialize_file_comment_thread(const FileCommentThread& thread);

}  // namespace brindlemoor::comments
