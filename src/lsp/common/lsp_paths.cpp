#include "lsp/common/lsp_paths.hpp"

#include "files/watch/watch_changes.hpp"
#include "lsp/common/path_checks.hpp"
#include "platform/desktop/web_url.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace brindlemoor::lsp {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view invalid_path_text = "workspace file path is invalid";
constexpr std::size_t relative_path_limit = 4096;

// How a path below the canonical root maps when read as text alone.
struct PlainMapping {
  bool settled = false;                 // false: only the whole canonical resolution can tell
  std::optional<std::string> relative;  // when settled: the relative text, or none for a missing entry
};

// A server's answers name workspace files again and again: resolving the
// root's own folders for each of them costs a system call per folder, so a
// path that lies below the canonical `root` as text has only its components
// below the root checked, one each, and maps to its own text. A link, an
// empty, "." or ".." component, or a path outside the root's text is left to
// the whole canonical resolution.
PlainMapping map_plain_path_below_root(std::string_view root, std::string_view path) {
  if (!path.starts_with(root)) return {};
  std::size_t start = root.size();
  if (!root.ends_with('/')) {
    if (path.size() == start || path[start] != '/') return {};
    ++start;
  }
  // Each prefix is ended in place for its check.
  std::string walked(path);
  char target = 0;
  for (auto at = start; at <= path.size();) {
    const auto slash = std::min(path.find('/', at), path.size());
    const auto part = path.substr(at, slash - at);
    if (part.empty() || part == "." || part == "..") return {};
    walked[slash] = '\0';
    // Fails with EINVAL for an entry that is there and is no link.
    const bool link = ::readlink(walked.c_str(), &target, 1) >= 0;
    const int error = errno;
    if (slash < path.size()) walked[slash] = '/';
    if (link) return {};
    if (error != EINVAL) return {true, std::nullopt};
    at = slash + 1;
  }
  return {true, std::string(path.substr(start))};
}

}  // namespace

std::string strip_verbatim_prefix(const fs::path& path) { return path.native(); }

std::expected<std::string, std::string> path_to_file_uri(const fs::path& path) {
  std::error_code error;
  const auto canonical = fs::canonical(path, error);
  if (error) return std::unexpected(std::string("workspace path could not be canonicalized"));
  const auto url = platform::path_to_file_url(canonical);
  if (!url) return std::unexpected(std::string("workspace path could not be encoded"));
  return platform::serialize_web_url(*url);
}

std::expected<void, std::string> validate_lsp_relative_path(std::string_view path) {
  const bool shape_ok = !path.empty() && path.size() <= relative_path_limit &&
                        path.find('\\') == std::string_view::npos && path.front() != '/' &&
                        !(path.size() >= 2 && path[1] == ':');
  if (!shape_ok) return std::unexpected(std::string(invalid_path_text));
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    const auto part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return std::unexpected(std::string(invalid_path_text));
    if (slash == std::string_view::npos) return {};
    start = slash + 1;
  }
}

std::optional<std::string> workspace_relative_path_from_uri(const fs::path& root, std::string_view uri) {
  const auto url = platform::parse_web_url(uri);
  if (!url) return std::nullopt;
  const auto local = platform::file_url_to_path(*url);
  if (!local || local->find('\0') != std::string::npos) return std::nullopt;
  auto plain = map_plain_path_below_root(root.native(), *local);
  if (plain.settled && !plain.relative) return std::nullopt;
  std::string text;
  if (plain.settled) {
    text = std::move(*plain.relative);
  } else {
    const auto canonical = canonical_or_none(fs::path(*local));
    if (!canonical) return std::nullopt;
    const auto relative = files::relative_path_under_root(root, *canonical);
    if (!relative) return std::nullopt;
    // Components are joined with '/', the separator here; a name holding a
    // backslash is refused by the check below rather than split.
    text = relative->generic_string();
  }
  if (!validate_lsp_relative_path(text)) return std::nullopt;
  return text;
}

nlohmann::json typescript_initialization_options(LspLanguage language, const std::optional<fs::path>& install_root) {
  if ((language != LspLanguage::typescript && language != LspLanguage::javascript) || !install_root) {
    return nullptr;
  }
  std::error_code error;
  const auto modules = fs::canonical(*install_root / "node" / "node_modules", error);
  if (error) return nullptr;
  const auto tsserver = fs::canonical(modules / "typescript" / "lib" / "tsserver.js", error);
  if (error || !lies_inside(modules, tsserver) || !fs::is_regular_file(tsserver, error)) return nullptr;
  return {{"tsserver", {{"path", strip_verbatim_prefix(tsserver)}}}};
}

}  // namespace brindlemoor::lsp
