#include "storage/preferences/runtime_preferences.hpp"

namespace brindlemoor::storage {

const support::RecordReader<RuntimePreferences>& record_reader(support::Tag<RuntimePreferences>) {
  using R = RuntimePreferences;
  static const support::RecordReader<R> reader("RuntimePreferences", support::UnknownKeys::ignore,
                                               preference_section_fields<R>());
  return reader;
}

std::expected<RuntimePreferences, std::string> deserialize_runtime_preferences(const nlohmann::json& value) {
  auto record = record_reader(support::Tag<RuntimePreferences>{}).read(value);
  if (!record) return std::unexpected(std::move(record.error().text));
  return std::move(*record);
}

std::expected<std::string, std::string> serialize_runtime_preferences(const RuntimePreferences& preferences) {
  try {
    return write_preferences<nlohmann::ordered_json>(preferences).dump();
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace brindlemoor::storage
