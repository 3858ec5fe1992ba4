#include "repo_index/index_file_read.hpp"

#include "files/workspace/workspace_reading.hpp"
#include "repo_index/repository_symbols.hpp"

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace brindlemoor::repo_index {
namespace {

constexpr std::string_view oversize_error = "source exceeds repository index limit";

// Only a short path of plain components is handed to the parser.
bool is_plain_relative_path(std::string_view path) {
  if (path.empty() || path.size() > 4096 || path.front() == '/') return false;
  if (path.size() >= 2 && path[1] == ':') return false;
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
  for (;;) {
    const auto slash = path.find('/');
    const auto component = path.substr(0, slash);
    if (component.empty() || component == "." || component == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

IndexFileWrite file_write(ExtractedFileIndex index, std::string revision, std::uint64_t size, bool skipped) {
  return IndexFileWrite{std::move(index), std::move(revision), static_cast<std::int64_t>(size),
                        skipped ? "skipped" : "indexed",
                        skipped ? std::optional<std::string>(oversize_error) : std::nullopt};
}

}  // namespace

bool index_work_abandoned(const RepositoryIndexState& state, std::uint64_t generation) {
  return state.stop_requested || state.generation != generation;
}

FileReadOutcome read_index_file(const RepositoryIndexState& state, const files::WorkspaceRoot& root,
                                std::string_view relative_path, std::uint64_t generation,
                                const StoredFileRevision* stored) {
  const auto language = repository_index_language(relative_path);
  // Files handed before a stop are let go unread, so that a stop is not kept
  // waiting by the reads queued ahead of it.
  if (!language || index_work_abandoned(state, generation)) return {};
  auto metadata = files::stat_workspace_file(root, relative_path);
  if (!metadata || !metadata->exists) return IndexFileRemoval{std::string(relative_path)};

  ExtractedFileIndex index{std::string(relative_path), *language, {}, {}};
  const std::uint64_t size = metadata->size.value_or(0);
  const bool same_size = stored != nullptr && std::cmp_equal(stored->size, size);
  if (size > max_indexed_bytes) {
    if (index_work_abandoned(state, generation)) return {};
    auto revision = fmt::format("oversize-{}-{}", metadata->modified_at.value_or(0), size);
    if (same_size && stored->revision == revision) return UnchangedFile{};
    return file_write(std::move(index), std::move(revision), size, true);
  }

  auto first = files::read_workspace_file(root, relative_path);
  if (!first) return IndexFileRemoval{std::string(relative_path)};
  // The revision is the digest of the bytes just read: equal to the stored
  // one, the stored rows are what parsing them would give.
  if (same_size && std::cmp_equal(first->size, size) && stored->revision == first->revision) return UnchangedFile{};
  const bool oversize = first->content.size() > max_indexed_bytes;
  if (is_plain_relative_path(relative_path) && !oversize) {
    auto entries = extract_file_index(*language, first->content);
    index.symbols = std::move(entries.symbols);
    index.imports = std::move(entries.imports);
  }
  if (index_work_abandoned(state, generation)) return {};

  auto second = files::read_workspace_file(root, relative_path);
  if (!second || second->revision != first->revision) return ChangedWhileRead{};
  return file_write(std::move(index), std::move(first->revision), first->size, oversize);
}

void store_file_outcome(RepositoryIndexState& state, IndexWriteBatch& batch, FileReadOutcome outcome) {
  if (auto* write = std::get_if<IndexFileWrite>(&outcome)) return batch.write(std::move(*write));
  if (auto* removal = std::get_if<IndexFileRemoval>(&outcome)) return batch.remove(std::move(removal->relative_path));
  if (std::holds_alternative<ChangedWhileRead>(outcome)) {
    state.rescan_pending = true;
    state.rescan_required = true;
  }
}

}  // namespace brindlemoor::repo_index
