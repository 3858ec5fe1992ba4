#include "companion/pairing/paired_devices.hpp"

#include "companion/views/companion_text.hpp"
#include "support/encoding/base64.hpp"
#include "support/encoding/sha256.hpp"
#include "support/random/random_text.hpp"
#include "support/text/control_characters.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace brindlemoor::companion {
namespace {

constexpr std::size_t secret_bytes = 32;

bool is_token_text(std::string_view text) {
  return text.size() >= 32 && text.size() <= 128 && std::ranges::all_of(text, [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
         });
}

// Records stored before bidirectional controls were dropped from names still
// read; their names lose the controls when read.
bool is_record_name(std::string_view name) {
  return support::count_chars(name) <= max_device_name_chars && !support::has_control_character(name);
}

}  // namespace

std::string new_companion_secret() { return support::random_base64url(secret_bytes); }

const support::RecordReader<PairedDeviceRecord>& record_reader(support::Tag<PairedDeviceRecord>) {
  using R = PairedDeviceRecord;
  static const support::RecordReader<R> reader("PairedDeviceRecord", support::UnknownKeys::ignore,
                                               {support::field("name", &R::name), support::field("token", &R::token)});
  return reader;
}

std::string companion_device_id(std::string_view token) {
  const auto digest = support::sha256(token);
  return support::encode_base64url_unpadded(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::optional<PairedDeviceRecord> parse_paired_device_record(std::string_view text) {
  if (is_token_text(text)) return PairedDeviceRecord{std::string(text), std::string(previously_paired_phone_name)};
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto record = record_reader(support::Tag<PairedDeviceRecord>{}).read(value);
  if (!record || !is_token_text(record->token) || !is_record_name(record->name)) return std::nullopt;
  record->name = support::without_bidi_controls(record->name);
  return std::move(*record);
}

std::expected<std::vector<std::string>, std::string> normalize_paired_device_records(
    const std::vector<std::string>& records) {
  if (records.size() > max_paired_devices) return std::unexpected(std::string(device_list_invalid_or_too_large_text));
  std::vector<std::string> kept;
  for (const auto& record : records) {
    if (!parse_paired_device_record(record)) return std::unexpected(std::string(device_list_invalid_or_too_large_text));
    const bool duplicate =
        std::ranges::any_of(kept, [&](const std::string& earlier) { return companion_secret_equals(earlier, record); });
    if (!duplicate) kept.push_back(record);
  }
  const auto list = device_list_json(kept);
  if (!list) return std::unexpected(std::string(device_list_not_serialized_text));
  if (list->size() > max_device_list_bytes) return std::unexpected(std::string(device_list_too_large_text));
  return kept;
}

std::optional<std::string> device_list_json(const std::vector<std::string>& records) {
  try {
    return nlohmann::json(records).dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // a text that is not UTF-8
  }
}

std::vector<std::string> serialize_paired_device_records(const std::set<std::string>& paired_ids,
                                                         const std::map<std::string, std::string>& names) {
  std::vector<std::string> records;
  records.reserve(paired_ids.size());
  for (const auto& id : paired_ids) {
    const auto name = names.find(id);
    const PairedDeviceRecord record{id, name == names.end() ? std::string(previously_paired_phone_name) : name->second};
    records.push_back(support::write_record<nlohmann::ordered_json>(record).dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  return records;
}

std::optional<std::string> find_paired_device(const std::set<std::string>& paired_ids, std::string_view bearer_token) {
  const std::string presented = companion_device_id(bearer_token);
  std::optional<std::string> match;
  for (const auto& id : paired_ids)
    if (companion_secret_equals(presented, id)) match = id;
  return match;
}

}  // namespace brindlemoor::companion
