#pragma once
// The command line that starts a previewed worktree's development server:
// the folders a run touched and the "apps/…" and "packages/…" folders its
// task names are ranked, and the first one whose package.json has a "dev",
// "start" or "preview" script gives the line. The same ranking and folder
// rules serve the search for a static page to preview. Nothing here fails:
// whatever does not qualify is passed over.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::runs {

inline constexpr std::size_t max_preview_changed_paths = 2048;
inline constexpr std::size_t max_preview_path_bytes = 4096;
inline constexpr std::size_t max_preview_prompt_bytes = 65'536;
inline constexpr std::size_t max_preview_candidates = 512;
inline constexpr std::uint64_t max_package_manifest_bytes = 1'048'576;
inline constexpr std::size_t max_preview_command_bytes = 8192;

// The shell the suggested line is typed into: the folder prefix is written
// in its own quoting.
enum class PreviewShell : std::uint8_t { powershell, posix };

struct CandidateDir {
  std::string path;  // relative, "/"-separated; "" is the root
  std::uint64_t hits = 0;
  std::uint64_t depth = 0;
};

struct PackageManifest {
  std::optional<std::string> package_manager;
  std::map<std::string, std::string> scripts;  // only the string-valued ones
};

// At most 2048 changed paths of at most 4096 bytes each, a prompt of at most
// 65,536 bytes, no NUL anywhere.
bool validate_preview_inputs(std::span<const std::string> changed_paths, std::string_view prompt);

// "" is safe; otherwise, with "\" read as "/": at most 4096 bytes, no NUL,
// no leading "/", no ".." segment and no ":" in the first segment.
bool is_safe_relative_dir(std::string_view text);

// Adds the folder (trailing ",.;:!?/" stripped) and each of its ancestors,
// one hit each; new folders only while fewer than 512 are listed.
void add_candidate_dir(std::vector<CandidateDir>& candidates, std::string_view text);

// The folders of the changed paths and those the prompt names, most hits
// first, then deepest first, the root always last; empty when the inputs
// break their bounds.
std::vector<std::string> rank_preview_candidate_dirs(std::span<const std::string> changed_paths,
                                                     std::string_view prompt);

// The canonical path of an existing folder; none for "" or anything else.
std::optional<std::filesystem::path> resolve_preview_root(std::string_view root);

// `root` with each segment of a safe folder text appended, when the result
// still lies in the root.
std::optional<std::filesystem::path> resolve_candidate_dir(const std::filesystem::path& root, std::string_view dir);

// Whether `path` is `root` or lies below it, whole components compared byte
// for byte, as the file system here tells names apart.
bool path_inside_root(const std::filesystem::path& root, const std::filesystem::path& path);

// The folder's package.json when it is a regular file (never a link) inside
// the root, at most 1 MiB, and JSON.
std::optional<PackageManifest> read_package_manifest(const std::filesystem::path& root, std::string_view dir);
std::optional<PackageManifest> parse_package_manifest(std::string_view bytes);

// The line to type into the preview shell, at most 8192 bytes, or none.
std::optional<std::string> detect_preview_dev_server(std::string_view root, std::span<const std::string> changed_paths,
                                                     std::string_view prompt, PreviewShell shell);

}  // namespace brindlemoor::runs
