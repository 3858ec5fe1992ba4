#pragma once
// The position, range, text edit and diagnostic records every language
// feature shares, with their checks, their decoding from a server's JSON and
// the JSON forms the editor receives (members in alphabetical order).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/json/json_reader.hpp"

namespace brindlemoor::lsp {

inline constexpr std::uint32_t lsp_position_limit = 1'000'000;

struct LspPosition {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  friend bool operator==(const LspPosition&, const LspPosition&) = default;
};

struct LspRange {
  LspPosition start;
  LspPosition end;
  friend bool operator==(const LspRange&, const LspRange&) = default;
};

struct LspTextEdit {
  std::string new_text;
  LspRange range;
};

struct LspDiagnostic {
  std::optional<std::string> code;
  std::string message;
  LspRange range;
  std::uint8_t severity = 1;
  std::optional<std::string> source;

  // Message, code and source bytes.
  std::size_t text_size() const;
};

std::expected<void, std::string> validate_lsp_position(const LspPosition& position);
std::expected<void, std::string> validate_lsp_range(const LspRange& range);

// Reads {"line","character"} (other members ignored), each a 32-bit unsigned integer.
std::optional<LspPosition> read_lsp_position(const nlohmann::json& value);
// Reads {"start","end"} and checks it.
std::optional<LspRange> read_checked_lsp_range(const nlohmann::json& value);

// A position and a range as the editor sends and receives them; every other
// key is refused.
const support::RecordReader<LspPosition>& record_reader(support::Tag<LspPosition>);
const support::RecordReader<LspRange>& record_reader(support::Tag<LspRange>);
// Only written: what is read of these comes from a server, in its own form.
const support::RecordReader<LspTextEdit>& record_reader(support::Tag<LspTextEdit>);
const support::RecordReader<LspDiagnostic>& record_reader(support::Tag<LspDiagnostic>);

nlohmann::json lsp_position_to_json(const LspPosition& position);
nlohmann::json lsp_range_to_json(const LspRange& range);
nlohmann::json lsp_text_edit_to_json(const LspTextEdit& edit);
nlohmann::json lsp_diagnostic_to_json(const LspDiagnostic& diagnostic);

struct DecodedTextEdit {
  LspTextEdit edit;
  bool cut = false;  // the new text was cut to 2 MiB
};
std::optional<DecodedTextEdit> decode_lsp_text_edit(const nlohmann::json& value);

// A diagnostic of a server's publishDiagnostics; none when it does not decode.
std::optional<LspDiagnostic> decode_lsp_diagnostic(const nlohmann::json& value);

// A string, or the string `value` of an object; none otherwise.
std::optional<std::string> markup_text(const nlohmann::json& value);

// A text cut to `limit` bytes at a character boundary, and whether it was cut.
struct CutText {
  std::string text;
  bool cut = false;
};
CutText cut_text(std::string_view text, std::size_t limit);

}  // namespace brindlemoor::lsp
