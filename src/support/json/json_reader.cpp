#include "support/json/json_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>

namespace brindlemoor::support {
namespace {

using nlohmann::json;

// A fraction as the reader shows it: shortest round-trip digits, never in
// exponent form, and always with a decimal point ("80.5", "1.0").
std::string fraction_text(double value) {
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text = error == std::errc{} ? std::string(buffer, end) : fmt::format("{}", value);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// A string as the reader quotes it: in double quotes, with quotes, backslashes
// and control characters escaped.
std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

template <std::unsigned_integral U>
detail::Result read_unsigned(const json& in, U& out, std::string_view name) {
  if (in.is_number_unsigned()) {
    const auto value = in.get<std::uint64_t>();
    if (value > std::numeric_limits<U>::max()) {
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", value, name));
    }
    out = static_cast<U>(value);
    return {};
  }
  if (in.is_number_integer()) {  // signed: parsed negatives, and integers built in code
    const auto value = in.get<std::int64_t>();
    if (value < 0 || static_cast<std::uint64_t>(value) > std::numeric_limits<U>::max()) {
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", value, name));
    }
    out = static_cast<U>(value);
    return {};
  }
  return std::unexpected(invalid_type(in, name));
}

}  // namespace

bool RecordOutlines::seen(std::string_view name) const {
  return std::any_of(records.begin(), records.end(), [&](const RecordOutline& r) { return r.name == name; });
}

std::string describe_found(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", fraction_text(value.get<double>()));
    case json::value_t::string:
      return "string " + quote_text(value.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      break;
  }
  return "unit";
}

std::string invalid_type(const json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_found(found), expected);
}

std::string expected_names(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string text = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt::format("`{}`", names[i]);
  }
  return text;
}

namespace detail {

Result read_value(const json& in, std::string& out) {
  if (!in.is_string()) return std::unexpected(invalid_type(in, "a string"));
  out = in.get<std::string>();
  return {};
}

Result read_value(const json& in, bool& out) {
  if (!in.is_boolean()) return std::unexpected(invalid_type(in, "a boolean"));
  out = in.get<bool>();
  return {};
}

Result read_value(const json& in, std::uint8_t& out) { return read_unsigned(in, out, "u8"); }
Result read_value(const json& in, std::uint16_t& out) { return read_unsigned(in, out, "u16"); }
Result read_value(const json& in, std::uint32_t& out) { return read_unsigned(in, out, "u32"); }
Result read_value(const json& in, std::uint64_t& out) { return read_unsigned(in, out, "u64"); }

Result read_value(const json& in, std::int64_t& out) {
  if (in.is_number_unsigned()) {
    const auto value = in.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64", value));
    }
    out = static_cast<std::int64_t>(value);
    return {};
  }
  if (in.is_number_integer()) {
    out = in.get<std::int64_t>();
    return {};
  }
  return std::unexpected(invalid_type(in, "i64"));
}

Result read_value(const json& in, double& out) {
  if (!in.is_number()) return std::unexpected(invalid_type(in, "f64"));
  out = in.get<double>();
  return {};
}

Result read_value(const json& in, std::vector<std::string>& out) {
  if (!in.is_array()) return std::unexpected(invalid_type(in, "a sequence"));
  out.clear();
  out.reserve(in.size());
  for (const auto& element : in) {
    if (!element.is_string()) return std::unexpected(invalid_type(element, "a string"));
    out.push_back(element.get<std::string>());
  }
  return {};
}

Result read_value(const json& in, std::vector<std::uint32_t>& out) {
  if (!in.is_array()) return std::unexpected(invalid_type(in, "a sequence"));
  std::vector<std::uint32_t> values;
  values.reserve(in.size());
  for (const auto& element : in) {
    std::uint32_t value = 0;
    if (auto read = read_value(element, value); !read) return read;
    values.push_back(value);
  }
  out = std::move(values);
  return {};
}

Result read_value(const json& in, std::map<std::string, std::string>& out) {
  if (!in.is_object()) return std::unexpected(invalid_type(in, "a map"));
  std::map<std::string, std::string> entries;
  for (const auto& [key, value] : in.items()) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    entries.emplace(key, value.get<std::string>());
  }
  out = std::move(entries);
  return {};
}

Result read_value(const json& in, json& out) {
  out = in;
  return {};
}

std::unexpected<std::string> not_of_length(const json& in, std::size_t length) {
  const std::string expected = fmt::format("an array of length {}", length);
  if (!in.is_array()) return std::unexpected(invalid_type(in, expected));
  return std::unexpected(fmt::format("invalid length {}, expected {}", in.size(), expected));
}

std::expected<std::size_t, std::string> read_variant(const json& in, std::span<const std::string_view> names) {
  const std::string* name = nullptr;
  if (in.is_string()) {
    name = &in.get_ref<const std::string&>();
  } else if (in.is_object()) {
    if (in.size() != 1) return std::unexpected(std::string("invalid value: map, expected map with a single key"));
    name = &in.begin().key();
  } else {
    return std::unexpected(invalid_type(in, "string or map"));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] != *name) continue;
    if (in.is_object() && !in.begin().value().is_null()) {
      return std::unexpected(invalid_type(in.begin().value(), "unit variant"));
    }
    return i;
  }
  return std::unexpected(fmt::format("unknown variant `{}`, expected {}", *name, expected_names(names)));
}

}  // namespace detail

RecordShape::RecordShape(std::string_view name, UnknownKeys unknown, std::vector<Slot> slots)
    : name_(name), unknown_(unknown), slots_(std::move(slots)) {
  keys_.reserve(slots_.size());
  for (const auto& slot : slots_) keys_.push_back(slot.key);
}

std::expected<void, ReadFailure> RecordShape::read(const json& value, const ReadSlot& read_slot,
                                                   const AbsentSlot& absent_slot) const {
  if (value.is_object()) return read_object(value, std::nullopt, read_slot, absent_slot);
  if (value.is_array()) return read_array(value, read_slot, absent_slot);
  return std::unexpected(ReadFailure{invalid_type(value, "struct " + name_), {}});
}

std::expected<void, ReadFailure> RecordShape::read_beside_tag(const json& object, std::string_view tag,
                                                              const ReadSlot& read_slot,
                                                              const AbsentSlot& absent_slot) const {
  return read_object(object, tag, read_slot, absent_slot);
}

std::expected<void, ReadFailure> RecordShape::read_object(const json& value, std::optional<std::string_view> tag,
                                                          const ReadSlot& read_slot,
                                                          const AbsentSlot& absent_slot) const {
  std::vector<bool> present(slots_.size(), false);
  for (const auto& [key, member] : value.items()) {
    if (tag && key == *tag) continue;
    std::size_t index = 0;
    while (index < slots_.size() && slots_[index].key != key) ++index;
    if (index == slots_.size()) {
      if (unknown_ == UnknownKeys::ignore) continue;
      std::string text = keys_.empty() ? fmt::format("unknown field `{}`, there are no fields", key)
                                       : fmt::format("unknown field `{}`, expected {}", key, expected_names(keys_));
      return std::unexpected(ReadFailure{std::move(text), key, true});
    }
    if (auto read = read_slot(index, member); !read) return std::unexpected(ReadFailure{std::move(read.error()), key});
    present[index] = true;
  }
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (present[i]) continue;
    if (!slots_[i].has_absent) {
      return std::unexpected(ReadFailure{fmt::format("missing field `{}`", slots_[i].key), {}});
    }
    absent_slot(i);
  }
  return {};
}

std::expected<void, ReadFailure> RecordShape::read_array(const json& value, const ReadSlot& read_slot,
                                                         const AbsentSlot& absent_slot) const {
  const std::size_t count = value.size();
  std::size_t next = 0;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (next < count) {
      if (auto read = read_slot(i, value[next]); !read) {
        return std::unexpected(ReadFailure{std::move(read.error()), {}});
      }
      ++next;
      continue;
    }
    if (slots_[i].may_be_missing_at_end) {
      absent_slot(i);
      continue;
    }
    return std::unexpected(ReadFailure{fmt::format("invalid length {}, expected struct {} with {} element{}", i, name_,
                                                   slots_.size(), slots_.size() == 1 ? "" : "s"),
                                       {}});
  }
  if (next < count) {
    return std::unexpected(ReadFailure{fmt::format("invalid length {}, expected fewer elements in array", count), {}});
  }
  return {};
}

TaggedShape::TaggedShape(std::string_view name, std::string_view tag, std::vector<std::string_view> words)
    : name_(name), tag_(tag), words_(std::move(words)) {}

std::expected<std::size_t, ReadFailure> TaggedShape::select(const json& value) const {
  if (!value.is_object()) {
    return std::unexpected(ReadFailure{invalid_type(value, "internally tagged enum " + name_), {}});
  }
  const auto found = value.find(tag_);
  if (found == value.end()) return std::unexpected(ReadFailure{fmt::format("missing field `{}`", tag_), {}});
  if (!found->is_string()) return std::unexpected(ReadFailure{invalid_type(*found, "variant identifier"), tag_});
  const auto& word = found->get_ref<const std::string&>();
  for (std::size_t i = 0; i < words_.size(); ++i) {
    if (words_[i] == word) return i;
  }
  return std::unexpected(
      ReadFailure{fmt::format("unknown variant `{}`, expected {}", word, expected_names(words_)), tag_});
}

}  // namespace brindlemoor::support
