#pragma once
// Codex's usage windows, asked of the Codex program's application server
// through the one Codex client: started for the greeting and one question,
// then stopped. Nothing is cached.

#include "account/usage/usage_records.hpp"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::account {

inline constexpr std::size_t codex_output_limit = 2'097'152;

// Never fails: every failure is the error entry "Codex usage could not be read.".
ProviderUsage read_codex_usage(const std::string& executable_path, const std::string& updated_at);

// Members whose key names a secret ("token", "secret", …) become "[redacted]".
nlohmann::json redact_secret_fields(nlohmann::json value);

ProviderUsage parse_codex_rate_limits(std::string_view output, const std::string& updated_at);

}  // namespace brindlemoor::account
