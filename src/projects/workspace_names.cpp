#include "projects/workspace_names.hpp"

#include "support/utf8.hpp"
#include "workspaces/workspace_errors.hpp"

namespace brindlemoor::projects {

namespace {

constexpr std::size_t max_name_chars = 80;
constexpr std::string_view forbidden_characters = "<>:\"/\\|?*";

// C0, DEL, and C1 (U+0080 to U+009F, encoded as 0xC2 0x80 to 0xC2 0x9F).
bool holds_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

std::expected<std::string, ipc::CommandError> check_workspace_folder_name(std::string_view name) {
  const auto trimmed = support::trim_white_space(name);
  const bool valid = !trimmed.empty() && support::count_chars(trimmed) <= max_name_chars && !trimmed.starts_with('.') &&
                     !trimmed.ends_with('.') && !trimmed.ends_with(' ') &&
                     trimmed.find_first_of(forbidden_characters) == std::string_view::npos &&
                     !holds_control_character(trimmed);
  if (!valid) return std::unexpected(workspaces::errors::invalid_project_request());
  return std::string(trimmed);
}

}  // namespace brindlemoor::projects
