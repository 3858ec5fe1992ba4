#include "agent_output/apply_patch.hpp"

#include <array>
#include <string>
#include <utility>

#include "support/text/utf8.hpp"

namespace brindlemoor::agent_output {

std::optional<FileChangeEntry> parse_apply_patch_headers(std::string_view line) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> headers{{
      {"*** Add File: ", "create"},
      {"*** Update File: ", "update"},
      {"*** Delete File: ", "delete"},
      {"*** Move to: ", "update"},
  }};
  for (const auto& [prefix, kind] : headers) {
    if (!line.starts_with(prefix)) continue;
    const std::string_view path = support::trim_white_space(line.substr(prefix.size()));
    if (path.empty()) return std::nullopt;
    FileChangeEntry entry;
    entry.path = std::string(path);
    entry.kind = std::string(kind);
    return entry;
  }
  return std::nullopt;
}

}  // namespace brindlemoor::agent_output
