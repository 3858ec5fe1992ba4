#include "app/desktop_shell/dialog_paths.hpp"

#include "platform/desktop/web_url.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::app {

std::expected<std::string, ipc::CommandError> absolute_path_text(const std::filesystem::path& path) {
  if (!path.is_absolute()) return std::unexpected(new_desktop_error(shell_errors::path_unavailable));
  return support::decode_lossy(path.native());
}

std::optional<std::filesystem::path> file_url_path(std::string_view url) {
  const auto parsed = platform::parse_web_url(url);
  if (!parsed) return std::nullopt;
  auto path = platform::file_url_to_path(*parsed);
  if (!path) return std::nullopt;
  return std::filesystem::path(std::move(*path));
}

std::optional<std::filesystem::path> local_path_of(const platform::DialogChoice& choice) {
  if (const auto* path = std::get_if<std::filesystem::path>(&choice)) return *path;
  return file_url_path(std::get<platform::ChosenUrl>(choice).url);
}

std::optional<std::string> dialog_choice_to_path_text(const std::optional<platform::DialogChoice>& choice) {
  if (!choice) return std::nullopt;
  const auto path = local_path_of(*choice);
  if (!path) return std::nullopt;
  auto text = absolute_path_text(*path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace brindlemoor::app
