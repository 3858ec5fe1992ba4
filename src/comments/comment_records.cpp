#include "comments/comment_records.hpp"

#include <algorithm>

#include "comments/comment_text.hpp"
#include "support/json/json_text.hpp"
#include "support/random/uuid.hpp"

namespace brindlemoor::comments {

using support::field;
using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

namespace {

template <class E>
storage::StorageResult<E> parse_word(std::string_view text) {
  const auto names = enum_names(Tag<E>{});
  const auto found = std::ranges::find(names, text);
  if (found == names.end()) return refused();
  return static_cast<E>(found - names.begin());
}

bool in_range(std::uint32_t value, std::uint32_t low, std::uint32_t high) { return value >= low && value <= high; }

}  // namespace

const RecordReader<CommentAnchor>& record_reader(Tag<CommentAnchor>) {
  using R = CommentAnchor;
  // `selectedSignature` comes before `selectedLineCount`: the stored order.
  static const RecordReader<R> reader(
      "CommentAnchor", UnknownKeys::refuse,
      {field("afterFingerprint", &R::after_fingerprint), field("afterLineCount", &R::after_line_count),
       field("baseRevision", &R::base_revision), field("beforeFingerprint", &R::before_fingerprint),
       field("beforeLineCount", &R::before_line_count), field("endColumn", &R::end_column),
       field("endLine", &R::end_line), field("relativePath", &R::relative_path),
       field("selectedFingerprint", &R::selected_fingerprint), field("selectedSignature", &R::selected_signature),
       field("selectedLineCount", &R::selected_line_count), field("startColumn", &R::start_column),
       field("startLine", &R::start_line), field("truncated", &R::truncated)});
  return reader;
}

const RecordReader<FileCommentMessage>& record_reader(Tag<FileCommentMessage>) {
  using R = FileCommentMessage;
  static const RecordReader<R> reader(
      "FileCommentMessage", UnknownKeys::refuse,
      {field("author", &R::author), field("body", &R::body), field("createdAt", &R::created_at), field("id", &R::id),
       field("sequence", &R::sequence), field("threadId", &R::thread_id)});
  return reader;
}

const RecordReader<FileCommentThread>& record_reader(Tag<FileCommentThread>) {
  using R = FileCommentThread;
  static const RecordReader<R> reader(
      "FileCommentThread", UnknownKeys::refuse,
      {field("anchor", &R::anchor), field("anchorState", &R::anchor_state), field("confidence", &R::confidence),
       field("createdAt", &R::created_at), field("id", &R::id), field("messages", &R::messages),
       field("relativePath", &R::relative_path), field("status", &R::status), field("updatedAt", &R::updated_at),
       field("workspaceId", &R::workspace_id)});
  return reader;
}

storage::StorageResult<CommentStatus> parse_comment_status(std::string_view text) {
  return parse_word<CommentStatus>(text);
}
storage::StorageResult<CommentAnchorState> parse_comment_anchor_state(std::string_view text) {
  return parse_word<CommentAnchorState>(text);
}
storage::StorageResult<CommentConfidence> parse_comment_anchor_confidence(std::string_view text) {
  return parse_word<CommentConfidence>(text);
}
storage::StorageResult<CommentAuthor> parse_comment_author(std::string_view text) {
  return parse_word<CommentAuthor>(text);
}

storage::StorageResult<void> validate_comment_anchor(const CommentAnchor& anchor) {
  if (auto path = validate_comment_relative_path(anchor.relative_path); !path) return std::unexpected(path.error());
  const bool texts = is_bounded_plain_text(anchor.base_revision, max_revision_bytes) &&
                     is_bounded_plain_text(anchor.before_fingerprint, max_fingerprint_bytes) &&
                     is_bounded_plain_text(anchor.selected_fingerprint, max_fingerprint_bytes) &&
                     is_bounded_plain_text(anchor.after_fingerprint, max_fingerprint_bytes) &&
                     is_bounded_plain_text(anchor.selected_signature, max_signature_bytes);
  const bool counts = anchor.before_line_count <= max_context_lines && anchor.after_line_count <= max_context_lines &&
                      in_range(anchor.selected_line_count, 1, max_selected_lines);
  const bool positions =
      in_range(anchor.start_line, 1, max_anchor_position) && in_range(anchor.end_line, 1, max_anchor_position) &&
      in_range(anchor.start_column, 1, max_anchor_position) && in_range(anchor.end_column, 1, max_anchor_position);
  const bool ordered = anchor.start_line < anchor.end_line ||
                       (anchor.start_line == anchor.end_line && anchor.start_column <= anchor.end_column);
  if (!texts || !counts || !positions || !ordered) return refused();
  return {};
}

storage::StorageResult<std::string> serialize_comment_anchor_json(const CommentAnchor& anchor) {
  if (auto valid = validate_comment_anchor(anchor); !valid) return std::unexpected(valid.error());
  std::string text = support::write_record<nlohmann::ordered_json>(anchor).dump();
  if (text.size() > max_anchor_json_bytes) return refused();
  return text;
}

storage::StorageResult<CommentAnchor> parse_comment_anchor_json(std::string_view text) {
  if (text.size() > max_anchor_json_bytes) return refused();
  // A key written twice is refused like any other key that does not fit.
  auto document = support::parse_json_document(text, support::DuplicateKeys::refuse);
  if (!document || !document->value.is_object()) return refused();
  auto anchor = record_reader(Tag<CommentAnchor>{}).read(document->value);
  if (!anchor) return refused();
  if (auto valid = validate_comment_anchor(*anchor); !valid) return std::unexpected(valid.error());
  const auto keys = record_reader(Tag<CommentAnchor>{}).keys();
  if (document->value.size() != keys.size()) return refused();
  for (const auto key : keys) {
    if (!document->value.contains(key)) return refused();
  }
  return std::move(*anchor);
}

storage::StorageResult<FileCommentThread> comment_thread_from_row(const StoredCommentThread& row) {
  auto anchor = parse_comment_anchor_json(row.anchor_json);
  if (!anchor) return std::unexpected(anchor.error());
  if (!support::parse_uuid(row.id)) return refused();
  if (auto id = validate_comment_identifier(row.workspace_id); !id) return std::unexpected(id.error());
  auto path = validate_comment_relative_path(row.relative_path);
  auto status = parse_comment_status(row.status);
  auto anchor_state = parse_comment_anchor_state(row.anchor_state);
  auto confidence = parse_comment_anchor_confidence(row.confidence);
  if (!path || !status || !anchor_state || !confidence) return refused();
  FileCommentThread thread;
  thread.anchor = std::move(*anchor);
  thread.anchor_state = *anchor_state;
  thread.confidence = *confidence;
  thread.created_at = row.created_at;
  thread.id = row.id;
  thread.relative_path = std::move(*path);
  thread.status = *status;
  thread.updated_at = row.updated_at;
  thread.workspace_id = row.workspace_id;
  return thread;
}

storage::StorageResult<FileCommentMessage> comment_message_from_row(const StoredCommentMessage& row) {
  auto author = parse_comment_author(row.author);
  if (!support::parse_uuid(row.id) || !support::parse_uuid(row.thread_id) || !author ||
      !normalize_comment_body(row.body) || !validate_comment_id(row.created_at) || row.sequence < 0) {
    return refused();
  }
  return FileCommentMessage{*author, row.body, row.created_at, row.id, row.sequence, row.thread_id};
}

nlohmann::ordered_json serialize_file_comment_thread(const FileCommentThread& thread) {
  return support::write_record<nlohmann::ordered_json>(thread);
}

}  // namespace brindlemoor::comments
