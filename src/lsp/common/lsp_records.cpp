#include "lsp/common/lsp_records.hpp"

#include "support/text/utf8.hpp"

#include <algorithm>
#include <limits>

namespace brindlemoor::lsp {
namespace {

constexpr std::size_t new_text_limit = 2'097'152;
constexpr std::size_t diagnostic_message_limit = 8192;
constexpr std::size_t diagnostic_label_limit = 256;

// A JSON integer that is not negative; fractions do not count.
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<std::uint64_t> integer_member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return non_negative_integer(*it);
}

std::optional<std::uint32_t> read_u32(const nlohmann::json& object, const char* key) {
  const auto value = integer_member(object, key);
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// A non-negative integer, held at the 32-bit ceiling.
std::optional<std::uint32_t> read_saturated_u32(const nlohmann::json& object, const char* key) {
  const auto value = integer_member(object, key);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(*value, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<LspPosition> read_saturated_position(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto line = read_saturated_u32(value, "line");
  const auto character = read_saturated_u32(value, "character");
  if (!line || !character) return std::nullopt;
  return LspPosition{*line, *character};
}

std::optional<std::string> cut_string_member(const nlohmann::json& object, const char* key, std::size_t limit) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return cut_text(it->get_ref<const std::string&>(), limit).text;
}

}  // namespace

std::size_t LspDiagnostic::text_size() const {
  return message.size() + (code ? code->size() : 0) + (source ? source->size() : 0);
}

CutText cut_text(std::string_view text, std::size_t limit) {
  const auto kept = support::cut_at_byte_limit(text, limit);
  return {std::string(kept), kept.size() < text.size()};
}

std::expected<void, std::string> validate_lsp_position(const LspPosition& position) {
  if (position.line > lsp_position_limit || position.character > lsp_position_limit) {
    return std::unexpected(std::string("LSP position is out of bounds"));
  }
  return {};
}

std::expected<void, std::string> validate_lsp_range(const LspRange& range) {
  const bool ordered = range.start.line < range.end.line ||
                       (range.start.line == range.end.line && range.start.character <= range.end.character);
  if (!validate_lsp_position(range.start) || !validate_lsp_position(range.end) || !ordered) {
    return std::unexpected(std::string("LSP range is invalid"));
  }
  return {};
}

std::optional<LspPosition> read_lsp_position(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto line = read_u32(value, "line");
  const auto character = read_u32(value, "character");
  if (!line || !character) return std::nullopt;
  return LspPosition{*line, *character};
}

std::optional<LspRange> read_checked_lsp_range(const nlohmann::json& value) {
  if (!value.is_object() || !value.contains("start") || !value.contains("end")) return std::nullopt;
  const auto start = read_lsp_position(value["start"]);
  const auto end = read_lsp_position(value["end"]);
  if (!start || !end) return std::nullopt;
  LspRange range{*start, *end};
  if (!validate_lsp_range(range)) return std::nullopt;
  return range;
}

const support::RecordReader<LspPosition>& record_reader(support::Tag<LspPosition>) {
  using R = LspPosition;
  static const support::RecordReader<R> table("LspPosition", support::UnknownKeys::refuse,
                                              {support::field("line", &R::line), support::field("character", &R::character)});
  return table;
}

const support::RecordReader<LspRange>& record_reader(support::Tag<LspRange>) {
  using R = LspRange;
  static const support::RecordReader<R> table("LspRange", support::UnknownKeys::refuse,
                                              {support::field("start", &R::start), support::field("end", &R::end)});
  return table;
}

const support::RecordReader<LspTextEdit>& record_reader(support::Tag<LspTextEdit>) {
  using R = LspTextEdit;
  using support::written_field;
  static const support::RecordReader<R> table(
      "LspTextEdit", support::UnknownKeys::ignore,
      {written_field("newText", &R::new_text), written_field("range", &R::range)});
  return table;
}

const support::RecordReader<LspDiagnostic>& record_reader(support::Tag<LspDiagnostic>) {
  using R = LspDiagnostic;
  using support::written_field;
  static const support::RecordReader<R> table(
      "LspDiagnostic", support::UnknownKeys::ignore,
      {written_field("code", &R::code), written_field("message", &R::message), written_field("range", &R::range),
       written_field("severity", &R::severity), written_field("source", &R::source)});
  return table;
}

nlohmann::json lsp_position_to_json(const LspPosition& position) {
  return support::write_record<nlohmann::json>(position);
}

nlohmann::json lsp_range_to_json(const LspRange& range) { return support::write_record<nlohmann::json>(range); }

nlohmann::json lsp_text_edit_to_json(const LspTextEdit& edit) { return support::write_record<nlohmann::json>(edit); }

nlohmann::json lsp_diagnostic_to_json(const LspDiagnostic& diagnostic) {
  return support::write_record<nlohmann::json>(diagnostic);
}

std::optional<DecodedTextEdit> decode_lsp_text_edit(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto range_it = value.find("range");
  const auto text_it = value.find("newText");
  if (range_it == value.end() || text_it == value.end() || !text_it->is_string()) return std::nullopt;
  const auto range = read_checked_lsp_range(*range_it);
  if (!range) return std::nullopt;
  auto text = cut_text(text_it->get_ref<const std::string&>(), new_text_limit);
  return DecodedTextEdit{{std::move(text.text), *range}, text.cut};
}

std::optional<LspDiagnostic> decode_lsp_diagnostic(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto range_it = value.find("range");
  if (range_it == value.end() || !range_it->is_object() || !range_it->contains("start") ||
      !range_it->contains("end")) {
    return std::nullopt;
  }
  const auto start = read_saturated_position((*range_it)["start"]);
  const auto end = read_saturated_position((*range_it)["end"]);
  auto message = cut_string_member(value, "message", diagnostic_message_limit);
  if (!start || !end || !message) return std::nullopt;

  LspDiagnostic diagnostic;
  diagnostic.range = {*start, *end};
  diagnostic.message = std::move(*message);
  if (const auto severity = integer_member(value, "severity")) {
    diagnostic.severity = static_cast<std::uint8_t>(std::clamp<std::uint64_t>(*severity, 1, 4));
  }
  diagnostic.code = cut_string_member(value, "code", diagnostic_label_limit);
  diagnostic.source = cut_string_member(value, "source", diagnostic_label_limit);
  return diagnostic;
}

std::optional<std::string> markup_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object()) {
    const auto it = value.find("value");
    if (it != value.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace brindlemoor::lsp
