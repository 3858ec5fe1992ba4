#include "workspaces/snapshot/snapshot_task_text_store.hpp"

#include <fmt/format.h>

#include "storage/engine/compressed_text.hpp"
#include "storage/engine/row_loop.hpp"
#include "storage/tables/team_definition.hpp"

namespace brindlemoor::workspaces::snapshot_task_text_store {
namespace {

// Far more than a task's text holds with every run's shown rows.
constexpr std::size_t longest_text = 64 * 1024 * 1024;

// Each part with its length before it, so that no two lists of parts make
// the same string.
void append_part(std::string& key, std::string_view part) {
  fmt::format_to(std::back_inserter(key), "{}:", part.size());
  key += part;
}

// The ids as the JSON array that the statements expand with json_each.
storage::StorageResult<std::string> id_array(std::span<const std::string_view> ids) {
  return storage::encode_json_for_storage(nlohmann::json(std::vector<std::string_view>(ids.begin(), ids.end())));
}

}  // namespace

std::string marks_key(const storage::RecentTaskMarks& marks) {
  std::string key;
  append_part(key, marks.rows);
  for (const storage::RunMarks& run : marks.runs) {
    append_part(key, run.id);
    append_part(key, run.rows);
    append_part(key, fmt::format("{}", run.details));
  }
  return key;
}

namespace {

// The rows of a statement that selects task_id, marks and text_frame.
storage::StorageResult<TextsById> read_texts(storage::Statement& rows) {
  TextsById texts;
  auto read = storage::for_each_row(rows, [&](const storage::Statement& row) -> storage::StorageResult<void> {
    auto id = row.text(0);
    if (!id) return std::unexpected(std::move(id.error()));
    auto marks = row.text(1);
    if (!marks) return std::unexpected(std::move(marks.error()));
    auto frame = row.blob_view(2);
    if (!frame) return std::unexpected(std::move(frame.error()));
    // A frame that does not unpack is a text not kept.
    auto text = storage::decompress_text(*frame, longest_text);
    if (text) texts.emplace(std::move(*id), KeptText{std::move(*marks), std::move(*text)});
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return texts;
}

}  // namespace

storage::StorageResult<TextsById> of_tasks(storage::Connection& connection, std::string_view build,
                                  std::span<const std::string_view> task_ids) {
  auto ids = id_array(task_ids);
  if (!ids) return std::unexpected(std::move(ids.error()));
  auto rows = connection.prepare(
      "SELECT task_id, marks, text_frame FROM snapshot_task_texts WHERE build = ? AND task_id IN "
      "(SELECT value FROM json_each(?))");
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (auto bound = rows->bind_all(build, *ids); !bound) return std::unexpected(std::move(bound.error()));
  return read_texts(*rows);
}

storage::StorageResult<TextsById> of_build(storage::Connection& connection, std::string_view build) {
  auto rows = connection.prepare("SELECT task_id, marks, text_frame FROM snapshot_task_texts WHERE build = ?");
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (auto bound = rows->bind_all(build); !bound) return std::unexpected(std::move(bound.error()));
  return read_texts(*rows);
}

std::string packed_text(std::string_view text) { return storage::compress_text(text); }

storage::StorageResult<void> keep(storage::Connection& connection, std::string_view build,
                                   std::span<const NewText> texts, std::span<const std::string_view> shown_ids) {
  auto shown = id_array(shown_ids);
  if (!shown) return std::unexpected(std::move(shown.error()));
  if (auto dropped = connection.execute(
          "DELETE FROM snapshot_task_texts WHERE build <> ? OR task_id NOT IN (SELECT value FROM json_each(?))", build,
          *shown);
      !dropped) {
    return std::unexpected(std::move(dropped.error()));
  }
  for (const NewText& text : texts) {
    if (auto kept = connection.execute(
            "INSERT OR REPLACE INTO snapshot_task_texts (task_id, build, marks, text_frame) VALUES (?, ?, ?, ?)",
            text.task_id, build, text.marks, storage::BlobBytes{text.frame});
        !kept) {
      return std::unexpected(std::move(kept.error()));
    }
  }
  return {};
}

}  // namespace brindlemoor::workspaces::snapshot_task_text_store
