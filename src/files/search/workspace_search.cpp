#include "files/search/workspace_search.hpp"

#include "files/search/content_match.hpp"
#include "files/search/search_scoring.hpp"
#include "files/workspace/descriptor_reading.hpp"
#include "files/workspace/folder_entries.hpp"
#include "files/workspace/natural_order.hpp"
#include "files/workspace/request_workspace_root.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/text/utf8.hpp"
#include "workspaces/records/workspace_errors.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace brindlemoor::files {

using support::field;
using support::RecordReader;
using support::UnknownKeys;

const RecordReader<SearchWorkspaceRequest>& record_reader(support::Tag<SearchWorkspaceRequest>) {
  using R = SearchWorkspaceRequest;
  static const RecordReader<R> reader(
      "SearchWorkspaceRequest", UnknownKeys::ignore,
      {field("workspaceId", &R::workspace_id), field("query", &R::query), field("mode", &R::mode)});
  return reader;
}

std::optional<SearchMode> search_mode_from(const std::optional<std::string>& mode) {
  if (!mode || *mode == "content") return SearchMode::content;
  if (*mode == "files") return SearchMode::files;
  if (*mode == "mentions") return SearchMode::mentions;
  return std::nullopt;
}

const support::RecordReader<WorkspaceSearchMatch>& record_reader(support::Tag<WorkspaceSearchMatch>) {
  using R = WorkspaceSearchMatch;
  using support::field;
  static const support::RecordReader<R> reader(
      "WorkspaceSearchMatch", support::UnknownKeys::ignore,
      {field("column", &R::column), field("line", &R::line), field("name", &R::name), field("preview", &R::preview),
       field("relativePath", &R::relative_path)});
  return reader;
}

nlohmann::ordered_json to_json(const WorkspaceSearchMatch& match) {
  return support::write_record<nlohmann::ordered_json>(match);
}

nlohmann::ordered_json to_json(const std::vector<WorkspaceSearchMatch>& matches) {
  return support::write_records(matches);
}

bool is_skipped_directory_name(std::string_view name) {
  static constexpr std::array<std::string_view, 9> skipped = {
      "out", ".git", "dist", ".next", "build", "target", "coverage", ".brindlemoor", "node_modules"};
  return std::find(skipped.begin(), skipped.end(), name) != skipped.end();
}

bool query_is_searchable(SearchMode mode, std::string_view trimmed) {
  if (trimmed.size() > search_limits::max_query_bytes) return false;
  switch (mode) {
    case SearchMode::files:
      return true;
    case SearchMode::mentions:
      return !trimmed.empty();
    case SearchMode::content:
      return trimmed.size() >= 2;
  }
  return false;
}

SearchQuery make_search_query(SearchMode mode, std::string_view trimmed) {
  return SearchQuery{mode, lower_case_text(trimmed), mode == SearchMode::files && trimmed.empty()};
}

namespace {

using platform::UniqueFd;

// A folder waiting in the walk's queue: its relative path as shown, and the
// names as the file system spells them, to open it by.
struct QueuedFolder {
  std::string relative_path;
  std::vector<std::string> raw_names;
};

// Opens a folder below the root one name at a time, refusing links on the
// way, so that a folder replaced by a link after it was queued is not entered.
Directory open_folder(const WorkspaceRoot& root, const std::vector<std::string>& names) {
  UniqueFd current(::openat(root.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const auto& name : names) {
    if (!current.valid()) return nullptr;
    current = UniqueFd(::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!current.valid()) return nullptr;
  // The listing takes over the descriptor; a copy keeps ownership simple.
  const int listed = ::fcntl(current.get(), F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return nullptr;
  Directory directory(::fdopendir(listed));
  if (!directory) ::close(listed);
  return directory;
}

// `gone`: the entry was removed after the folder listed it.
enum class EntryType { link, folder, regular, other, gone };

std::expected<EntryType, WorkspaceFileError> entry_type(int folder_fd, const dirent& entry) {
  switch (entry.d_type) {
    case DT_LNK:
      return EntryType::link;
    case DT_DIR:
      return EntryType::folder;
    case DT_REG:
      return EntryType::regular;
    case DT_UNKNOWN:
      break;
    default:
      return EntryType::other;
  }
  struct stat own {};
  if (::fstatat(folder_fd, entry.d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
    if (entry_vanished(errno)) return EntryType::gone;
    return std::unexpected(workspace_file_error_from_errno(errno));
  }
  if (S_ISLNK(own.st_mode)) return EntryType::link;
  if (S_ISDIR(own.st_mode)) return EntryType::folder;
  return S_ISREG(own.st_mode) ? EntryType::regular : EntryType::other;
}

class Walk {
 public:
  Walk(const WorkspaceRoot& root, const SearchQuery& query, const WalkHooks& hooks)
      : root_(root), query_(query), hooks_(hooks) {}

  std::expected<WalkEnd, WorkspaceFileError> run() {
    folders_.push_back({});
    while (!folders_.empty()) {
      if (cancelled()) return WalkEnd::cancelled;
      if (at_limit()) return WalkEnd::limited;
      QueuedFolder folder = std::move(folders_.front());
      folders_.pop_front();
      auto end = visit(folder);
      if (!end) return std::unexpected(end.error());
      if (*end) return **end;
    }
    return WalkEnd::finished;
  }

 private:
  using Step = std::expected<std::optional<WalkEnd>, WorkspaceFileError>;

  bool cancelled() const { return hooks_.cancelled && hooks_.cancelled(); }
  bool at_limit() const {
    return visited_ >= search_limits::max_visited ||
           (query_.mode == SearchMode::content && delivered_ >= search_limits::max_matches);
  }

  // Hands a match on; nullopt while the walk goes on.
  std::optional<WalkEnd> deliver(WorkspaceSearchMatch&& match) {
    ++delivered_;
    if (hooks_.deliver && !hooks_.deliver(std::move(match))) return WalkEnd::cancelled;
    return std::nullopt;
  }

  Step visit(const QueuedFolder& folder) {
    Directory directory = open_folder(root_, folder.raw_names);
    if (!directory) return std::nullopt;
    const int folder_fd = ::dirfd(directory.get());
    while (true) {
      errno = 0;
      const dirent* entry = ::readdir(directory.get());
      if (entry == nullptr) {
        if (errno != 0) return std::unexpected(workspace_file_error_from_errno(errno));
        return std::nullopt;
      }
      const std::string_view raw = entry->d_name;
      if (raw == "." || raw == ".." || is_save_temporary_name(raw)) continue;
      if (cancelled()) return WalkEnd::cancelled;
      if (at_limit()) return WalkEnd::limited;
      auto type = entry_type(folder_fd, *entry);
      if (!type) return std::unexpected(type.error());
      if (*type == EntryType::link || *type == EntryType::gone) continue;

      std::string name = support::decode_lossy(raw);
      std::string relative = join_relative_path(folder.relative_path, name);
      std::optional<WalkEnd> end;
      if (*type == EntryType::folder) {
        end = visit_folder(folder, raw, std::move(name), std::move(relative));
      } else {
        auto step = visit_file(folder_fd, raw, std::move(name), std::move(relative), *type);
        if (!step) return std::unexpected(step.error());
        end = *step;
      }
      if (end) return end;
    }
  }

  std::optional<WalkEnd> visit_folder(const QueuedFolder& parent, std::string_view raw, std::string name,
                                      std::string relative) {
    if (!is_skipped_directory_name(name)) {
      QueuedFolder child{relative, parent.raw_names};
      child.raw_names.emplace_back(raw);
      folders_.push_back(std::move(child));
    }
    if (query_.mode != SearchMode::mentions) return std::nullopt;
    ++visited_;
    if (!score_search_match(relative, query_.lowered)) return std::nullopt;
    return deliver({std::nullopt, std::nullopt, std::move(name), std::nullopt, relative + "/"});
  }

  Step visit_file(int folder_fd, std::string_view raw, std::string name, std::string relative, EntryType type) {
    WorkspaceSearchMatch match{std::nullopt, std::nullopt, std::move(name), std::nullopt, std::move(relative)};
    bool matched = false;
    if (query_.list_all) {
      matched = true;
    } else if (query_.mode != SearchMode::content) {
      matched = score_search_match(match.relative_path, query_.lowered).has_value();
    } else {
      auto tested = content_test(folder_fd, raw, match, type);
      if (!tested) return std::unexpected(tested.error());
      if (!*tested) return WalkEnd::limited;
      matched = **tested;
    }
    ++visited_;
    if (!matched) return std::nullopt;
    return deliver(std::move(match));
  }

  // Whether the file matches; nullopt when the content budget ends the walk
  // before it. Only regular files are opened, and without waiting, so that a
  // pipe or device in the tree can never hold the walk; those, like images,
  // large files and binary files, match by name alone.
  std::expected<std::optional<bool>, WorkspaceFileError> content_test(int folder_fd, std::string_view raw,
                                                                      WorkspaceSearchMatch& match, EntryType type) {
    const bool name_hit = lower_case_text(match.name).find(query_.lowered) != std::string::npos;
    if (is_image_path(match.relative_path)) return name_hit;
    if (type == EntryType::other) return name_hit;
    // Opened without waiting and then looked at through the descriptor: one
    // look at the file serves the type, size and budget tests, and it is the
    // file that is read.
    const std::string raw_name(raw);
    UniqueFd file(::openat(folder_fd, raw_name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    // A file removed since its folder was listed has no content left to match.
    if (!file.valid() && entry_vanished(errno)) return false;
    if (!file.valid()) return std::unexpected(workspace_file_error_from_errno(errno));
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) return std::unexpected(workspace_file_error_from_errno(errno));
    if (!S_ISREG(opened.st_mode)) return name_hit;
    const auto size = static_cast<std::uint64_t>(opened.st_size);
    if (size > search_limits::max_file_bytes) return name_hit;
    const std::uint64_t budget = content_bytes_ > std::numeric_limits<std::uint64_t>::max() - size
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : content_bytes_ + size;
    if (budget > search_limits::max_content_bytes) return std::optional<bool>();
    auto bytes = buffer_.read_at_most(file.get(), search_limits::max_file_bytes, static_cast<std::size_t>(size));
    if (!bytes) return std::unexpected(workspace_file_error_from_errno(bytes.error()));
    content_bytes_ += bytes->size();

    const std::string_view probe = bytes->substr(0, search_limits::binary_probe_bytes);
    if (probe.find('\0') != std::string_view::npos) return name_hit;
    bool stopped = false;
    const LineSearch search{query_.lowered, search_limits::preview_chars, &hooks_.cancelled};
    auto hit = first_line_hit(*bytes, search, stopped);
    if (stopped) {
      cancelled_in_file_ = true;
      return false;
    }
    if (hit) {
      match.line = hit->line;
      match.column = hit->column;
      match.preview = std::move(hit->preview);
      return true;
    }
    return name_hit;
  }

 public:
  bool cancelled_in_file() const { return cancelled_in_file_; }

 private:
  const WorkspaceRoot& root_;
  const SearchQuery& query_;
  const WalkHooks& hooks_;
  std::deque<QueuedFolder> folders_;
  std::uint64_t visited_ = 0;
  std::uint64_t delivered_ = 0;
  std::uint64_t content_bytes_ = 0;
  bool cancelled_in_file_ = false;
  ReadBuffer buffer_;
};

}  // namespace

std::expected<WalkEnd, WorkspaceFileError> walk_workspace(const WorkspaceRoot& root, const SearchQuery& query,
                                                          const WalkHooks& hooks) {
  Walk walk(root, query, hooks);
  auto end = walk.run();
  if (end && walk.cancelled_in_file()) return WalkEnd::cancelled;
  return end;
}

bool order_and_cut_matches(const SearchQuery& query, std::vector<WorkspaceSearchMatch>& matches) {
  if (query.mode == SearchMode::content) return false;
  static constexpr std::uint64_t unscored = 1000;
  auto score_of = [&query](std::string_view path) {
    while (path.ends_with('/')) path.remove_suffix(1);
    return score_search_match(path, query.lowered).value_or(unscored);
  };
  // Scores are worked out once; the sort then moves indices.
  std::vector<std::size_t> order(matches.size());
  std::vector<std::uint64_t> scores(matches.size());
  for (std::size_t i = 0; i < matches.size(); ++i) {
    order[i] = i;
    if (!query.list_all) scores[i] = score_of(matches[i].relative_path);
  }
  auto is_folder = [&matches](std::size_t i) { return matches[i].relative_path.ends_with('/'); };
  if (query.list_all) {
    std::stable_sort(order.begin(), order.end(), [&matches](std::size_t a, std::size_t b) {
      return compare_names_naturally(matches[a].relative_path, matches[b].relative_path) < 0;
    });
  } else if (query.mode == SearchMode::files) {
    std::stable_sort(order.begin(), order.end(),
                     [&scores](std::size_t a, std::size_t b) { return scores[a] < scores[b]; });
  } else {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      if (is_folder(a) != is_folder(b)) return is_folder(a);
      if (scores[a] != scores[b]) return scores[a] < scores[b];
      return compare_names_naturally(matches[a].relative_path, matches[b].relative_path) < 0;
    });
  }
  const bool cut = order.size() > search_limits::max_matches;
  if (cut) order.resize(search_limits::max_matches);
  std::vector<WorkspaceSearchMatch> kept;
  kept.reserve(order.size());
  for (const std::size_t i : order) kept.push_back(std::move(matches[i]));
  matches = std::move(kept);
  return cut;
}

std::expected<std::vector<WorkspaceSearchMatch>, WorkspaceFileError> search_workspace(const WorkspaceRoot& root,
                                                                                      const SearchQuery& query) {
  std::vector<WorkspaceSearchMatch> matches;
  WalkHooks hooks{{}, [&matches](WorkspaceSearchMatch&& match) {
                    matches.push_back(std::move(match));
                    return true;
                  }};
  auto end = walk_workspace(root, query, hooks);
  if (!end) return std::unexpected(end.error());
  order_and_cut_matches(query, matches);
  return matches;
}

std::expected<std::vector<WorkspaceSearchMatch>, ipc::CommandError> search_workspace_files(
    const core::ApplicationState& state, const SearchWorkspaceRequest& request) {
  const auto mode = search_mode_from(request.mode);
  if (!mode) return std::unexpected(workspaces::errors::desktop_request_invalid());
  auto root = resolve_request_workspace_root(state, request.workspace_id);
  if (!root) return std::unexpected(std::move(root.error()));
  const std::string_view trimmed = support::trim_white_space(request.query);
  if (!query_is_searchable(*mode, trimmed)) return std::vector<WorkspaceSearchMatch>{};
  auto matches = search_workspace(*root, make_search_query(*mode, trimmed));
  if (!matches) return std::unexpected(to_command_error(matches.error()));
  return std::move(*matches);
}

}  // namespace brindlemoor::files
