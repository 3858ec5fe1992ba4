#include "thread_runtime/services/isolated_runtime.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <utility>

#include <sys/stat.h>

#include "agents/manifest/agent_manifest.hpp"
#include "platform/file_bytes.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::thread_runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t path_byte_limit = 4096;

constexpr std::array<std::string_view, 12> runtime_folder_names{
    "tmp",        "npm-cache",   "pnpm-cache", "pnpm-store", "bun-install-cache", "bun-transpiler-cache",
    "yarn-cache", "yarn-global", "corepack",   "uv-cache",   "pip-cache",         "xdg-cache"};

struct RuntimeVariable {
  std::string_view name;
  std::string_view folder;
};
constexpr std::array<RuntimeVariable, 14> runtime_variables{{
    {"TEMP", "tmp"},
    {"TMP", "tmp"},
    {"TMPDIR", "tmp"},
    {"NPM_CONFIG_CACHE", "npm-cache"},
    {"COREPACK_HOME", "corepack"},
    {"BUN_INSTALL_CACHE_DIR", "bun-install-cache"},
    {"BUN_RUNTIME_TRANSPILER_CACHE_PATH", "bun-transpiler-cache"},
    {"YARN_CACHE_FOLDER", "yarn-cache"},
    {"YARN_GLOBAL_FOLDER", "yarn-global"},
    {"UV_CACHE_DIR", "uv-cache"},
    {"PIP_CACHE_DIR", "pip-cache"},
    {"XDG_CACHE_HOME", "xdg-cache"},
    {"pnpm_config_store_dir", "pnpm-store"},
    {"pnpm_config_cache_dir", "pnpm-cache"},
}};

bool has_line_break_or_nul(std::string_view text) {
  return text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

// Missing, or present and not a symbolic link; any other failure to look refuses.
bool is_not_link(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  return !S_ISLNK(info.st_mode);
}

std::optional<fs::path> canonical_form(const fs::path& path) {
  std::error_code error;
  auto resolved = fs::canonical(path, error);
  if (error) return std::nullopt;
  return resolved;
}

// An absolute path of an existing folder, in canonical form.
std::optional<fs::path> existing_folder(const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  auto resolved = canonical_form(path);
  std::error_code error;
  if (!resolved || !fs::is_directory(*resolved, error)) return std::nullopt;
  return resolved;
}

// A folder that must be `name` in `parent` and no link: made when missing,
// and in canonical form.
std::optional<fs::path> own_folder(const fs::path& parent, std::string_view name) {
  const fs::path folder = parent / name;
  if (!is_valid_absolute_path(folder) || !is_not_link(folder)) return std::nullopt;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::nullopt;
  auto resolved = canonical_form(folder);
  auto resolved_parent = canonical_form(parent);
  if (!resolved || !resolved_parent) return std::nullopt;
  if (resolved->parent_path() != *resolved_parent || resolved->filename() != name) return std::nullopt;
  return resolved;
}

// Not a folder nor a link, at most 4096 bytes without NUL, trimmed.
std::optional<std::string> read_small_text_file(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) return std::nullopt;
  if (info.st_size > static_cast<off_t>(path_byte_limit)) return std::nullopt;
  const auto text = platform::read_file_bytes(path, path_byte_limit + 1);
  if (!text || text->size() > path_byte_limit || text->find('\0') != std::string::npos) return std::nullopt;
  return std::string(support::trim_white_space(*text));
}

// Absolute as written, else relative to `folder`; it must exist.
std::optional<fs::path> resolve_git_path_text(std::string_view text, const fs::path& folder) {
  if (text.empty() || has_line_break_or_nul(text)) return std::nullopt;
  fs::path path(text);
  if (!path.is_absolute()) path = folder / path;
  std::error_code error;
  if (!fs::exists(path, error)) return std::nullopt;
  return canonical_form(path);
}

bool is_inside(const fs::path& path, const fs::path& root) {
  auto [root_end, path_end] = std::ranges::mismatch(root, path);
  return root_end == root.end();
}

bool is_branch_part(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  return std::ranges::all_of(part, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

bool is_thread_branch(std::string_view branch) {
  if (branch.size() < 12 || branch.size() > 240 || !branch.starts_with("brindlemoor/")) return false;
  while (true) {
    const auto slash = branch.find('/');
    if (!is_branch_part(branch.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    branch.remove_prefix(slash + 1);
  }
}

}  // namespace

bool is_valid_absolute_path(const fs::path& path) {
  const std::string& text = path.native();
  return !text.empty() && text.size() <= path_byte_limit && support::is_valid_utf8(text) &&
         !has_line_break_or_nul(text) && path.is_absolute();
}

std::optional<std::string> protocol_path_text(const fs::path& path) {
  if (!is_valid_absolute_path(path)) return std::nullopt;
  std::string text = path.native();
  if (text.starts_with(R"(\\?\UNC\)")) {
    text = R"(\\)" + text.substr(8);
  } else if (text.starts_with(R"(\\?\)")) {
    text.erase(0, 4);
  }
  if (text.empty() || text.size() > path_byte_limit || has_line_break_or_nul(text)) return std::nullopt;
  return text;
}

std::expected<IsolatedThreadRuntime, IsolationUnavailable> prepare_isolated_thread_runtime(
    const fs::path& data_folder, std::string_view workspace_id, std::string_view thread_id, std::string_view agent_id,
    const fs::path& worktree) {
  const auto fail = std::unexpected(IsolationUnavailable{});
  if (!is_valid_absolute_path(data_folder)) return fail;
  auto uuid = support::parse_uuid(thread_id);
  if (!uuid || uuid->version() != 4 || !uuid->has_rfc4122_variant()) return fail;
  auto data = canonical_form(data_folder);
  if (!data) return fail;
  auto worktrees = own_folder(*data, "worktrees");
  if (!worktrees) return fail;

  auto tree = existing_folder(worktree);
  if (!tree || !is_valid_absolute_path(*tree)) return fail;
  const fs::path relative = tree->lexically_relative(*worktrees);
  const std::vector<fs::path> parts(relative.begin(), relative.end());
  if (parts.size() != 3 || parts[0] != workspace_id || parts[1] != thread_id || parts[2] != agent_id) return fail;
  // Every agent a thread may name, the per-turn ones among them.
  const auto agent = agents::find_agent_kind(agent_id);
  if (!agent || !agents::agent_adapter_manifest_entry(*agent).launch.names_thread_provider) return fail;

  auto runtime = own_folder(tree->parent_path(), "runtime");
  if (!runtime) return fail;
  std::map<std::string_view, fs::path> folders;
  for (const auto name : runtime_folder_names) {
    auto folder = own_folder(*runtime, name);
    if (!folder) return fail;
    folders.emplace(name, std::move(*folder));
  }

  IsolatedThreadRuntime isolated{*runtime, {}};
  for (const auto& variable : runtime_variables) {
    auto text = protocol_path_text(folders.at(variable.folder));
    if (!text) return fail;
    isolated.environment.emplace(std::string(variable.name), std::move(*text));
  }
  return isolated;
}

std::expected<std::vector<fs::path>, GitMetadataUnavailable> check_codex_git_metadata(std::string_view branch_name,
                                                                                      const fs::path& worktree) {
  const auto fail = std::unexpected(GitMetadataUnavailable{});
  if (!is_thread_branch(branch_name)) return fail;
  auto tree = existing_folder(worktree);
  if (!tree) return fail;

  auto git_file = read_small_text_file(*tree / ".git");
  if (!git_file || git_file->size() <= 6 || !git_file->starts_with("gitdir:")) return fail;
  auto git_folder = resolve_git_path_text(support::trim_white_space(std::string_view(*git_file).substr(7)), *tree);
  if (!git_folder || !is_valid_absolute_path(*git_folder)) return fail;

  auto common_text = read_small_text_file(*git_folder / "commondir");
  if (!common_text) return fail;
  auto common = resolve_git_path_text(*common_text, *git_folder);
  if (!common || !is_valid_absolute_path(*common)) return fail;
  auto worktrees = canonical_form(*common / "worktrees");
  if (!worktrees || *worktrees != git_folder->parent_path()) return fail;

  auto head = read_small_text_file(*git_folder / "HEAD");
  if (!head || *head != "ref: refs/heads/" + std::string(branch_name)) return fail;

  const std::string prefix(branch_name.substr(0, branch_name.rfind('/')));
  std::vector<fs::path> roots{*git_folder};
  for (const fs::path& folder :
       {*common / "objects", *common / "refs" / "heads" / prefix, *common / "logs" / "refs" / "heads" / prefix}) {
    auto resolved = canonical_form(folder);
    if (!resolved || !is_valid_absolute_path(*resolved) || !is_inside(*resolved, *common)) return fail;
    roots.push_back(std::move(*resolved));
  }
  return roots;
}

}  // namespace brindlemoor::thread_runtime
