#include "events/blackbox_rows.hpp"

#include "support/json/json_text.hpp"

namespace brindlemoor::events {
namespace {

nlohmann::json decode_payload(const std::string& text) {
  auto document = support::parse_json_document(text, support::DuplicateKeys::keep_last);
  if (!document || !document->value.is_object()) return nlohmann::json::object();
  return std::move(document->value);
}

storage::StorageResult<BlackboxEvent> read_row(const storage::Statement& row) {
  auto id = row.text(0);
  auto workspace_id = row.optional_text(1);
  auto sequence = row.int64(2);
  auto occurred_at = row.text(3);
  auto type = row.text(4);
  auto source = row.text(5);
  auto summary = row.text(6);
  auto payload = row.text(7);
  for (const auto* text : {&id, &occurred_at, &type, &source, &summary, &payload}) {
    if (!*text) return std::unexpected(text->error());
  }
  if (!workspace_id) return std::unexpected(std::move(workspace_id.error()));
  if (!sequence) return std::unexpected(std::move(sequence.error()));
  return BlackboxEvent{.id = std::move(*id),
                       .workspace_id = std::move(*workspace_id),
                       .sequence = *sequence,
                       .occurred_at = std::move(*occurred_at),
                       .type = std::move(*type),
                       .source = std::move(*source),
                       .summary = std::move(*summary),
                       .payload = decode_payload(*payload)};
}

}  // namespace

storage::StorageResult<std::vector<BlackboxEvent>> collect_blackbox_event_rows(storage::Statement& rows) {
  std::vector<BlackboxEvent> events;
  while (true) {
    auto more = rows.step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return events;
    auto event = read_row(rows);
    if (!event) return std::unexpected(std::move(event.error()));
    events.push_back(std::move(*event));
  }
}

const support::RecordReader<BlackboxEvent>& record_reader(support::Tag<BlackboxEvent>) {
  using R = BlackboxEvent;
  using support::field;
  static const support::RecordReader<R> reader(
      "BlackboxEvent", support::UnknownKeys::ignore,
      {field("id", &R::id), field("sequence", &R::sequence), field("occurredAt", &R::occurred_at),
       field("payload", &R::payload), field("source", &R::source), field("summary", &R::summary),
       field("type", &R::type), field("workspaceId", &R::workspace_id)});
  return reader;
}

}  // namespace brindlemoor::events
