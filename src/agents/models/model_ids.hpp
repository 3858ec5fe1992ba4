#pragma once
// Model identifiers as agent programs report them: which texts are valid
// identifiers, and how they are taken out of the JSON answers of the
// programs' service modes.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::agents {

inline constexpr std::size_t max_model_entries = 4096;
inline constexpr std::size_t max_model_id_bytes = 200;

// Trimmed: 1 to 200 bytes, without white space or control characters.
bool is_valid_model_id(std::string_view text);

// What a task, run or team member may name as its effort: 1 to 32 bytes of
// ASCII letters, digits, "-" and "_".
bool is_agent_effort(std::string_view text);

// What it may name as its model: 1 to 400 bytes without Unicode white space.
bool is_agent_model(std::string_view text);

// The valid candidates, trimmed, each once, in the order of first
// appearance; at most 4096.
std::vector<std::string> collect_model_entries(std::span<const std::string> candidates);

// The ids of a model array's objects (at most the first 4096 elements):
// hidden ones (`hidden` true) and those without a text `id_member` are
// skipped; `with_provider` gives "provider/id" and skips entries without a
// text provider. Anything but an array gives none.
std::vector<std::string> parse_model_list_response(const nlohmann::json& value, std::string_view id_member,
                                                   bool with_provider);

// The models of Claude Code's initialize answer: "default" and hidden
// entries are skipped; a value holding "[" is kept as it is, otherwise a
// text `resolvedModel` wins over the value.
std::vector<std::string> parse_control_response_models(const nlohmann::json& value);

}  // namespace brindlemoor::agents
