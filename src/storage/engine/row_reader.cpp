#include "storage/engine/row_reader.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include "support/json/json_reader.hpp"
#include "support/json/json_text.hpp"

namespace brindlemoor::storage {

StorageError conversion_failure(int column, std::string_view reason, DecodeFailure failure) {
  std::string detail = fmt::format("column {} (TEXT) could not be converted: {}", column, reason);
  if (failure == DecodeFailure::data_invalid) return StorageError::data_invalid(std::move(detail));
  return StorageError::sqlite(SQLITE_MISMATCH, std::move(detail));
}

StorageError decode_failure(std::string_view column, std::string_view reason) {
  return StorageError::data_invalid(fmt::format("{}: {}", column, reason));
}

StorageResult<nlohmann::json> read_payload_column(const Statement& row, int column, DecodeFailure failure) {
  auto text = row.text(column);
  if (!text) return std::unexpected(std::move(text.error()));
  auto document = support::parse_json_document(*text, support::DuplicateKeys::keep_last);
  if (!document) return std::unexpected(conversion_failure(column, document.error().text(), failure));
  if (!document->value.is_object()) {
    return std::unexpected(
        conversion_failure(column, support::invalid_type(document->value, "a JSON object"), failure));
  }
  return std::move(document->value);
}

RowReader::RowReader(const Statement& row, int columns, DecodeFailure failure) : row_(row), failure_(failure) {
  if (const int present = sqlite3_column_count(row.raw()); present < columns) {
    error_ = StorageError::sqlite(SQLITE_RANGE,
                                  fmt::format("column index {} out of range of {} columns", columns - 1, present));
  }
}

}  // namespace brindlemoor::storage
