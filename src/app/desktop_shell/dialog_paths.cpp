#include "app/desktop_shell/dialog_paths.hpp"

#include "platform/desktop/web_url.hpp"
#include "support/percent_decoding.hpp"
#include "support/utf8.hpp"

namespace brindlemoor::app {

std::expected<std::string, ipc::CommandError> absolute_path_text(const std::filesystem::path& path) {
  if (!path.is_absolute()) return std::unexpected(new_desktop_error(shell_errors::path_unavailable));
  return support::decode_lossy(path.native());
}

std::optional<std::filesystem::path> file_url_path(std::string_view url) {
  const auto parsed = platform::parse_web_url(url);
  if (!parsed || parsed->scheme != "file" || (parsed->host && !parsed->host->empty())) return std::nullopt;
  // What follows "file:" and the authority, up to the query or fragment.
  std::string_view rest = url.substr(url.find(':') + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    rest.remove_prefix(std::min(rest.size(), rest.find('/')));
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::filesystem::path path(support::percent_decode(rest));
  if (!path.is_absolute()) return std::nullopt;
  return path;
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
