#pragma once
// Reading one line of an agent program's output as one JSON value.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::agent_output {

inline constexpr std::size_t agent_line_byte_limit = 1'048'576;

// Why a line is refused: longer than 1,048,576 bytes, not UTF-8, or blank or
// not one JSON document (nesting deeper than 128 levels included).
enum class ClaudeLineError : std::uint8_t { LineTooLong, InvalidUtf8, InvalidJson };

// The line without the carriage returns and line feeds around it, parsed
// strictly; a member written twice keeps its last value.
std::expected<nlohmann::json, ClaudeLineError> read_json_line(std::string_view line);

}  // namespace brindlemoor::agent_output
