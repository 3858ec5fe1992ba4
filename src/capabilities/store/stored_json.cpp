#include "capabilities/store/stored_json.hpp"

namespace brindlemoor::capabilities {

nlohmann::json parse_stored_json(std::string_view text) {
  auto value = nlohmann::json::parse(text, nullptr, false);
  return value.is_discarded() ? nlohmann::json::object() : value;
}

nlohmann::json stored_json_column(const storage::Statement& row, int column) {
  auto text = row.text(column);
  return text ? parse_stored_json(*text) : nlohmann::json::object();
}

storage::StorageResult<std::string> stored_json_text(const nlohmann::json& value) {
  try {
    // An ordinary json object keeps its keys sorted, so the dump is in byte order.
    return value.dump();
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(storage::StorageError::data_invalid(error.what()));
  }
}

}  // namespace brindlemoor::capabilities
