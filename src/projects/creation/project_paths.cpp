#include "projects/creation/project_paths.hpp"

#include <algorithm>
#include <system_error>

#include "support/text/utf8.hpp"

namespace brindlemoor::projects {

std::string display_path(const std::filesystem::path& path) {
  std::string text = support::decode_lossy(path.native());
  constexpr std::string_view unc_prefix = R"(\\?\UNC\)";
  constexpr std::string_view local_prefix = R"(\\?\)";
  if (text.starts_with(unc_prefix)) return R"(\\)" + text.substr(unc_prefix.size());
  if (text.starts_with(local_prefix)) return text.substr(local_prefix.size());
  return text;
}

std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return canonical;
}

std::optional<std::filesystem::path> canonical_directory(const std::filesystem::path& path) {
  auto canonical = canonical_path(path);
  if (!canonical) return std::nullopt;
  std::error_code error;
  if (!std::filesystem::is_directory(*canonical, error) || error) return std::nullopt;
  return canonical;
}

bool path_is_taken(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  // A path whose state cannot be read for another reason is not free to use either.
  return status.type() != std::filesystem::file_type::not_found;
}

std::size_t count_lines(std::string_view text) {
  const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return breaks + (text.empty() || text.ends_with('\n') ? 0 : 1);
}

}  // namespace brindlemoor::projects
