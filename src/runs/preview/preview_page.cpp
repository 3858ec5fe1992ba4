#include "runs/preview/preview_page.hpp"

#include "support/text/ascii_text.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "browser/broker/broker.hpp"
#include "browser/common/path_containment.hpp"
#include "runs/preview/preview_dev_server.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;
using Failed = std::unexpected<PreviewUrlError>;

constexpr std::string_view index_page = "index.html";
constexpr std::string_view encoded_characters = " \"#%&/:;<=>?@[\\]^`{|}";

bool ends_with_html(std::string_view path) {
  constexpr std::string_view suffix = ".html";
  return path.size() >= suffix.size() &&
         support::equals_ascii_case_insensitive(path.substr(path.size() - suffix.size()), suffix);
}

std::vector<std::string_view> split_segments(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('/', start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// A changed path as the second pass compares it: "/" separators and no
// leading "./"; none unless it names an ".html" file by plain segments.
std::optional<std::string> normalized_html_path(std::string_view changed) {
  std::string path(changed);
  std::ranges::replace(path, '\\', '/');
  if (path.starts_with("./")) path.erase(0, 2);
  if (path.empty() || path.size() > max_preview_path_bytes || path.find('\0') != std::string::npos ||
      path.front() == '/' || !ends_with_html(path)) {
    return std::nullopt;
  }
  const auto segments = split_segments(path);
  if (segments.front().find(':') != std::string_view::npos) return std::nullopt;
  const bool plain = std::ranges::none_of(
      segments, [](std::string_view segment) { return segment.empty() || segment == "." || segment == ".."; });
  if (!plain) return std::nullopt;
  return path;
}

std::string_view folder_part(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

bool needs_encoding(unsigned char byte) {
  return byte < 0x20 || byte >= 0x7f || encoded_characters.find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

bool is_file_under_root(const fs::path& root, const fs::path& path) {
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  if (error || !path_inside_root(root, canonical)) return false;
  // The entry itself, not where it leads: a link named like a page is no page.
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> find_preview_html_entry(std::string_view folder, std::span<const std::string> changed_paths,
                                                   std::string_view prompt) {
  if (!validate_preview_inputs(changed_paths, prompt)) return std::nullopt;
  const auto root = resolve_preview_root(folder);
  if (!root) return std::nullopt;
  const auto candidates = rank_preview_candidate_dirs(changed_paths, prompt);
  for (const auto& candidate : candidates) {
    const auto dir = resolve_candidate_dir(*root, candidate);
    if (!dir || !is_file_under_root(*root, *dir / index_page)) continue;
    return candidate.empty() ? std::string(index_page) : candidate + "/" + std::string(index_page);
  }
  for (const auto& candidate : candidates) {
    for (const auto& changed : changed_paths) {
      const auto path = normalized_html_path(changed);
      if (!path || folder_part(*path) != candidate || !is_file_under_root(*root, *root / *path)) continue;
      return path;
    }
  }
  return std::nullopt;
}

std::string encode_preview_entry_path(std::string_view entry) {
  constexpr std::string_view hex = "0123456789ABCDEF";
  std::string out;
  const auto segments = split_segments(entry);
  for (std::size_t index = 0; index < segments.size(); ++index) {
    if (index > 0) out += '/';
    for (const char c : segments[index]) {
      const auto byte = static_cast<unsigned char>(c);
      if (!needs_encoding(byte)) {
        out += c;
        continue;
      }
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0x0f];
    }
  }
  return out;
}

std::expected<std::string, PreviewUrlError> register_preview_and_build_url(browser::BrowserBroker& broker,
                                                                           const support::Uuid& session,
                                                                           const fs::path& folder,
                                                                           std::string_view entry) {
  const auto running = browser::running_broker_state(broker);
  if (!running) return Failed(PreviewUrlError::broker_not_running);
  auto root = browser::resolve_run_worktree_root(running->data_folder, folder);
  if (!root) return Failed(PreviewUrlError::worktree_refused);
  if (!browser::register_broker_browser_session(broker, session, {*root, false})) {
    return Failed(PreviewUrlError::registration_refused);
  }
  if (!browser::resolve_path_under_root(*root, entry)) return Failed(PreviewUrlError::entry_refused);
  return "http://127.0.0.1:" + std::to_string(running->port) + "/preview/" + support::to_string(session) + "/" +
         running->preview_token + "/" + encode_preview_entry_path(entry);
}

}  // namespace brindlemoor::runs
