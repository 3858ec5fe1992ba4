#pragma once
// Pairing codes, device tokens and the records of paired phones.
//
// A phone receives its device token once, when it pairs. What the companion
// keeps of it, in memory and in the credential store, is only its device id
// (the token's digest): the server only ever checks tokens, so a copy of the
// store must not amount to a set of working credentials. Every key of the
// paired-device state and every stored record's "token" is that id.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/json_reader.hpp"

namespace brindlemoor::companion {

inline constexpr std::size_t max_paired_devices = 64;
inline constexpr std::size_t max_device_name_chars = 80;
inline constexpr std::size_t max_device_list_bytes = 20'480;
inline constexpr std::string_view previously_paired_phone_name = "Previously paired phone";

inline constexpr std::string_view device_list_invalid_or_too_large_text =
    "The saved companion credentials are invalid or too large.";
inline constexpr std::string_view device_list_too_large_text = "The saved companion credentials are too large.";
inline constexpr std::string_view device_list_not_serialized_text =
    "The companion credentials could not be serialized.";

// A pairing code or a device token: 32 random bytes as unpadded base64url
// (43 characters).
std::string new_companion_secret();

// The unpadded base64url of the token's SHA-256 digest (43 characters).
std::string companion_device_id(std::string_view token);

struct PairedDeviceRecord {
  std::string token;  // the device id, see above
  std::string name;
};
// Stored as {"name", "token"}; other keys are passed over.
const support::RecordReader<PairedDeviceRecord>& record_reader(support::Tag<PairedDeviceRecord>);

// A bare token of 32 to 128 URL-alphabet characters (named "Previously
// paired phone"), or the JSON object {"name", "token"} with such a token and
// a name of at most 80 characters without control characters.
std::optional<PairedDeviceRecord> parse_paired_device_record(std::string_view text);

// The list rules, applied before saving and after loading: at most 64
// records, each one that parses, byte-equal duplicates dropped (first kept),
// and the list as a JSON array within 20,480 bytes.
std::expected<std::vector<std::string>, std::string> normalize_paired_device_records(
    const std::vector<std::string>& records);

// The compact JSON array of the record texts, each a JSON string; none when
// a text cannot be written as JSON.
std::optional<std::string> device_list_json(const std::vector<std::string>& records);

// One compact record text ({"name", "token"}) per paired id, named from
// `names` or "Previously paired phone".
std::vector<std::string> serialize_paired_device_records(const std::set<std::string>& paired_ids,
                                                         const std::map<std::string, std::string>& names);

// The kept id that the presented bearer token belongs to; every kept id is
// compared in full, whichever matches.
std::optional<std::string> find_paired_device(const std::set<std::string>& paired_ids, std::string_view bearer_token);

}  // namespace brindlemoor::companion
