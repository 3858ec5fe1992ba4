#include "runs/preview/preview_dev_server.hpp"

#include "support/text/control_characters.hpp"
#include "support/text/path_components.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view trailing_punctuation = ",.;:!?/";
constexpr std::array<std::string_view, 3> dev_server_scripts{"dev", "start", "preview"};

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The characters a folder named in the prompt is made of.
bool is_folder_word_char(char c) { return is_ascii_alnum(c) || c == '_' || c == '-' || c == '.' || c == '/'; }

std::string with_forward_slashes(std::string_view text) {
  std::string out(text);
  std::ranges::replace(out, '\\', '/');
  return out;
}

std::uint64_t segment_count(std::string_view text) {
  std::uint64_t count = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('/', start);
    const auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty()) ++count;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return count;
}

std::vector<std::string_view> segments_of(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('/', start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// The word without the characters at either end that cannot be part of a folder name.
std::string_view trim_to_folder_chars(std::string_view word) {
  const auto first = std::ranges::find_if(word, is_folder_word_char);
  if (first == word.end()) return {};
  const auto last = std::find_if(word.rbegin(), word.rend(), is_folder_word_char).base();
  return word.substr(static_cast<std::size_t>(first - word.begin()), static_cast<std::size_t>(last - first));
}

// "apps/…" or "packages/…" where the word names one: the first occurrence
// only, and only where it does not continue a longer name.
void add_named_folder(std::vector<CandidateDir>& candidates, std::string_view word, std::string_view marker) {
  const auto at = word.find(marker);
  if (at == std::string_view::npos) return;
  if (at > 0) {
    const char before = word[at - 1];
    if (is_ascii_alnum(before) || before == '_') return;
  }
  std::size_t end = at;
  while (end < word.size() && is_folder_word_char(word[end])) ++end;
  add_candidate_dir(candidates, word.substr(at, end - at));
}

std::optional<std::string> read_manifest_bytes(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  std::array<char, 65'536> buffer{};
  bool failed = false;
  while (bytes.size() <= max_package_manifest_bytes) {
    const auto got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failed = true;
      break;
    }
    if (got == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (failed || bytes.size() > max_package_manifest_bytes) return std::nullopt;
  return bytes;
}

std::string dev_server_command(std::string_view package_manager, std::string_view script) {
  if (package_manager.starts_with("pnpm")) return "corepack pnpm " + std::string(script);
  if (package_manager.starts_with("yarn")) return "corepack yarn " + std::string(script);
  if (package_manager.starts_with("bun")) return "bun run " + std::string(script);
  if (script == "start") return "npm start";
  return "npm run " + std::string(script);
}

// The folder in the quoting of the shell that runs the line.
std::string folder_prefix(std::string_view folder, PreviewShell shell) {
  std::string quoted;
  for (const char c : folder) {
    if (c != '\'') {
      quoted += c;
    } else {
      quoted += shell == PreviewShell::powershell ? "''" : "'\\''";
    }
  }
  if (shell == PreviewShell::powershell) return "Set-Location -LiteralPath '" + quoted + "'; ";
  return "cd -- '" + quoted + "' && ";
}

}  // namespace

bool validate_preview_inputs(std::span<const std::string> changed_paths, std::string_view prompt) {
  if (changed_paths.size() > max_preview_changed_paths) return false;
  const auto bad_path = [](const std::string& path) {
    return path.size() > max_preview_path_bytes || path.find('\0') != std::string::npos;
  };
  if (std::ranges::any_of(changed_paths, bad_path)) return false;
  return prompt.size() <= max_preview_prompt_bytes && prompt.find('\0') == std::string_view::npos;
}

bool is_safe_relative_dir(std::string_view text) {
  if (text.empty()) return true;
  const std::string path = with_forward_slashes(text);
  if (path.size() > max_preview_path_bytes || path.find('\0') != std::string::npos || path.front() == '/') {
    return false;
  }
  const auto parts = segments_of(path);
  if (parts.front().find(':') != std::string_view::npos) return false;
  return std::ranges::none_of(parts, [](std::string_view part) { return part == ".."; });
}

void add_candidate_dir(std::vector<CandidateDir>& candidates, std::string_view text) {
  std::string current = with_forward_slashes(text);
  while (!current.empty() && trailing_punctuation.find(current.back()) != std::string_view::npos) current.pop_back();
  if (!is_safe_relative_dir(current)) return;
  while (current.size() <= max_preview_path_bytes) {
    const auto listed = std::ranges::find(candidates, current, &CandidateDir::path);
    if (listed != candidates.end()) {
      ++listed->hits;
    } else if (candidates.size() >= max_preview_candidates) {
      return;
    } else {
      candidates.push_back({current, 1, segment_count(current)});
    }
    const auto slash = current.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    current.resize(slash);
  }
}

std::vector<std::string> rank_preview_candidate_dirs(std::span<const std::string> changed_paths,
                                                     std::string_view prompt) {
  if (!validate_preview_inputs(changed_paths, prompt)) return {};
  std::vector<CandidateDir> candidates;
  for (const auto& changed : changed_paths) {
    const std::string path = with_forward_slashes(changed);
    const auto slash = path.rfind('/');
    add_candidate_dir(candidates,
                      slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash));
  }
  for (const auto word : support::split_white_space(prompt)) {
    const auto trimmed = trim_to_folder_chars(word);
    add_named_folder(candidates, trimmed, "apps/");
    add_named_folder(candidates, trimmed, "packages/");
  }
  if (auto root = std::ranges::find(candidates, std::string(), &CandidateDir::path); root != candidates.end()) {
    root->hits = 0;
  } else {
    candidates.push_back({});
  }
  std::ranges::stable_sort(candidates, [](const CandidateDir& a, const CandidateDir& b) {
    if (a.hits != b.hits) return a.hits > b.hits;
    return a.depth > b.depth;
  });
  std::vector<std::string> ranked;
  ranked.reserve(candidates.size());
  for (auto& candidate : candidates) ranked.push_back(std::move(candidate.path));
  return ranked;
}

std::optional<fs::path> resolve_preview_root(std::string_view root) {
  if (root.empty()) return std::nullopt;
  std::error_code error;
  auto canonical = fs::canonical(fs::path(root), error);
  if (error || !fs::is_directory(canonical, error) || error) return std::nullopt;
  return canonical;
}

std::optional<fs::path> resolve_candidate_dir(const fs::path& root, std::string_view dir) {
  if (!is_safe_relative_dir(dir)) return std::nullopt;
  fs::path folder = root;
  const std::string path = with_forward_slashes(dir);
  for (const auto part : segments_of(path)) {
    if (!part.empty()) folder /= fs::path(std::string(part));
  }
  if (!support::is_same_or_below(folder, root)) return std::nullopt;
  return folder;
}

bool path_inside_root(const fs::path& root, const fs::path& path) { return support::is_same_or_below(path, root); }

std::optional<PackageManifest> read_package_manifest(const fs::path& root, std::string_view dir) {
  const auto folder = resolve_candidate_dir(root, dir);
  if (!folder) return std::nullopt;
  const fs::path file = *folder / "package.json";
  std::error_code error;
  const fs::path canonical = fs::canonical(file, error);
  if (error || !path_inside_root(root, canonical)) return std::nullopt;
  // The entry itself must be the file: a link named package.json is never read.
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > max_package_manifest_bytes) {
    return std::nullopt;
  }
  const auto bytes = read_manifest_bytes(canonical);
  if (!bytes) return std::nullopt;
  return parse_package_manifest(*bytes);
}

std::optional<PackageManifest> parse_package_manifest(std::string_view bytes) {
  const auto value = nlohmann::json::parse(bytes, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  PackageManifest manifest;
  if (!value.is_object()) return manifest;
  if (const auto found = value.find("packageManager"); found != value.end() && found->is_string()) {
    manifest.package_manager = found->get<std::string>();
  }
  if (const auto found = value.find("scripts"); found != value.end() && found->is_object()) {
    for (const auto& [name, script] : found->items()) {
      if (script.is_string()) manifest.scripts.emplace(name, script.get<std::string>());
    }
  }
  return manifest;
}

std::optional<std::string> detect_preview_dev_server(std::string_view root, std::span<const std::string> changed_paths,
                                                     std::string_view prompt, PreviewShell shell) {
  if (!validate_preview_inputs(changed_paths, prompt)) return std::nullopt;
  const auto candidates = rank_preview_candidate_dirs(changed_paths, prompt);
  const auto canonical_root = resolve_preview_root(root);
  if (!canonical_root) return std::nullopt;
  const auto root_manifest = read_package_manifest(*canonical_root, "");
  for (const auto& candidate : candidates) {
    const auto manifest = candidate.empty() ? root_manifest : read_package_manifest(*canonical_root, candidate);
    if (!manifest) continue;
    // The line is typed into a terminal, where a control character in the
    // folder would act (erase the line, send a signal) instead of being text.
    if (!is_safe_relative_dir(candidate) || support::has_control_character(candidate)) continue;
    const auto script = std::ranges::find_if(
        dev_server_scripts, [&](std::string_view name) { return manifest->scripts.contains(std::string(name)); });
    if (script == dev_server_scripts.end()) continue;
    const std::string package_manager = manifest->package_manager.value_or(
        root_manifest && root_manifest->package_manager ? *root_manifest->package_manager : std::string("npm"));
    std::string line = dev_server_command(package_manager, *script);
    if (!candidate.empty()) line = folder_prefix(candidate, shell) + line;
    if (line.size() > max_preview_command_bytes) continue;
    return line;
  }
  return std::nullopt;
}

}  // namespace brindlemoor::runs
