#include "thread_runtime/codex/codex_user_config.hpp"

#include "platform/file_bytes.hpp"

#include <cstdint>
#include <system_error>

// Parse failures come back as a value: nothing here may throw out of the module.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

namespace brindlemoor::thread_runtime {

namespace fs = std::filesystem;

namespace {

// A configuration larger than this is not read; Codex's own files are small.
constexpr std::uintmax_t config_byte_limit = 4 * 1024 * 1024;

}  // namespace

std::optional<fs::path> codex_user_config_file(const std::optional<std::string>& codex_home,
                                               const std::optional<std::string>& home) {
  if (codex_home && !codex_home->empty()) return fs::path(*codex_home) / "config.toml";
  if (home && !home->empty()) return fs::path(*home) / ".codex" / "config.toml";
  return std::nullopt;
}

bool codex_config_defines_mcp_server(std::string_view toml, std::string_view name) {
  toml::parse_result parsed = toml::parse(toml);
  if (!parsed) return false;
  // Table headers, dotted keys and inline tables all end as the same nested table.
  const toml::node* servers = parsed.table().get("mcp_servers");
  return servers != nullptr && servers->is_table() && servers->as_table()->contains(name);
}

bool codex_config_file_defines_mcp_server(const fs::path& file, std::string_view name) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  if (error || size > config_byte_limit) return false;
  const auto text = platform::read_file_bytes(file);
  return text && codex_config_defines_mcp_server(*text, name);
}

}  // namespace brindlemoor::thread_runtime
