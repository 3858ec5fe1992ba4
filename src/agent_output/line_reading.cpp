#include "agent_output/line_reading.hpp"

#include "support/json/json_text.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::agent_output {

std::expected<nlohmann::json, ClaudeLineError> read_json_line(std::string_view line) {
  if (line.size() > agent_line_byte_limit) return std::unexpected(ClaudeLineError::LineTooLong);
  if (!support::is_valid_utf8(line)) return std::unexpected(ClaudeLineError::InvalidUtf8);
  const auto first = line.find_first_not_of("\r\n");
  if (first == std::string_view::npos) return std::unexpected(ClaudeLineError::InvalidJson);
  line = line.substr(first, line.find_last_not_of("\r\n") - first + 1);
  if (support::trim_white_space(line).empty()) return std::unexpected(ClaudeLineError::InvalidJson);
  auto document = support::parse_json_document(line, support::DuplicateKeys::keep_last);
  if (!document) return std::unexpected(ClaudeLineError::InvalidJson);
  return std::move(document->value);
}

}  // namespace brindlemoor::agent_output
