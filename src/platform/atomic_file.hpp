#pragma once
// Whole-file replacement that a reader never sees half done.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace brindlemoor::platform {

// Whether a replacement waits for the disk. A file that only describes the
// running process (its address, its pid) is stale after a crash of the
// machine anyway; a flush of it bought nothing but a wait of up to a few
// hundred milliseconds on a busy disk.
enum class Durability { flushed, this_run_only };

// Writes `bytes` to a new file beside `target`, flushes it, renames it over
// `target` and flushes the folder (the flushes left out for `this_run_only`:
// readers still see the old file or the new one, never a part). The file is
// created with `permissions`, by default 0600 (the umask may only narrow
// them), so its content is never readable by others, not even for a moment.
// On failure the temporary file is removed and `target` is left as it was.
std::expected<void, std::error_code> replace_file_atomically(
    const std::filesystem::path& target, std::string_view bytes,
    std::filesystem::perms permissions = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
    Durability durability = Durability::flushed);

// The same replacement inside an open folder (any descriptor of it, O_PATH
// included), for callers that resolved the folder themselves and must not
// go through its path again. `temporary_name` is created there exclusively
// with mode 0600 before any byte is written, takes `permissions` (when given)
// once the bytes are in, and is renamed over `name`; a link standing at
// `name` is replaced, never followed. On failure the temporary file is
// removed and `name` is left as it was; the failure says which step failed.
// The flushes are left out for `this_run_only`, as above.
struct AtomicWriteFailure {
  enum class Step { create, write, replace };
  Step step;
  std::error_code error;
};
std::expected<void, AtomicWriteFailure> replace_file_atomically_at(
    int folder, const std::string& name, const std::string& temporary_name, std::string_view bytes,
    std::optional<std::filesystem::perms> permissions = std::nullopt, Durability durability = Durability::flushed);

}  // namespace brindlemoor::platform
