#include "files/workspace/editor_drafts.hpp"

#include "files/request_records.hpp"
#include "files/workspace/descriptor_reading.hpp"
#include "files/workspace/file_revision.hpp"
#include "platform/atomic_file.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/random/uuid.hpp"
#include "workspaces/records/record_ids.hpp"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

namespace brindlemoor::files {
namespace {

using platform::UniqueFd;

constexpr std::size_t max_path_bytes = 4096;
constexpr std::size_t max_content_bytes = 8'388'608;
constexpr std::uint64_t max_record_bytes = 8'454'144;
constexpr const char* folder_name = "ide-drafts";
constexpr mode_t folder_mode = 0700;

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

// A fixed prefix followed by the system's text of `error_number`.
std::unexpected<std::string> system_failure(std::string_view prefix, int error_number) {
  return std::unexpected(std::string(prefix) + std::generic_category().message(error_number));
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool begins_with_drive_letter(std::string_view text) {
  return text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':';
}

// The draft file of a workspace and file: the SHA-256 of both, split by a
// byte that neither can hold.
std::expected<std::string, std::string> draft_file_name(std::string_view workspace_id, std::string_view relative_path) {
  if (auto checked = workspaces::check_workspace_id(workspace_id); !checked) return failure(checked.error());
  auto path = normalize_draft_relative_path(relative_path);
  if (!path) return std::unexpected(std::move(path.error()));
  std::string keyed(workspace_id);
  keyed += '\0';
  keyed += *path;
  return sha256_hex(keyed) + ".json";
}

// The draft folder, created when missing, opened only if it is a real folder
// directly inside the data folder.
std::expected<UniqueFd, std::string> prepare_draft_directory(const std::filesystem::path& data_dir) {
  std::error_code canonical_error;
  const auto data = std::filesystem::canonical(data_dir, canonical_error);
  if (canonical_error) {
    return failure("app data directory could not be opened: " + canonical_error.message());
  }
  UniqueFd data_folder(::open(data.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!data_folder.valid()) return system_failure("app data directory could not be opened: ", errno);

  struct stat own {};
  const bool inspected = ::fstatat(data_folder.get(), folder_name, &own, AT_SYMLINK_NOFOLLOW) == 0;
  if (inspected && S_ISLNK(own.st_mode)) return failure("draft directory cannot be a symlink");
  if (!inspected && ::mkdirat(data_folder.get(), folder_name, folder_mode) != 0 && errno != EEXIST) {
    return system_failure("draft directory could not be created: ", errno);
  }
  // Opened from the data folder without following a link, so what is used is
  // what was checked, and it cannot resolve anywhere but inside app data.
  UniqueFd folder(::openat(data_folder.get(), folder_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    if (errno == ELOOP || errno == ENOTDIR) return failure("draft directory is not a regular directory");
    return system_failure("draft directory could not be inspected: ", errno);
  }
  if (::fstat(folder.get(), &own) != 0) return system_failure("draft directory could not be inspected: ", errno);
  // Drafts hold unsaved text: an older folder, or one the umask shaped
  // otherwise, is made private again.
  if ((own.st_mode & 07777) != folder_mode && ::fchmod(folder.get(), folder_mode) != 0) {
    return system_failure("draft directory could not be created: ", errno);
  }
  return folder;
}

// For load and delete: none when the folder does not exist, so that neither
// creates it.
std::expected<std::optional<UniqueFd>, std::string> open_draft_directory(const std::filesystem::path& data_dir) {
  struct stat own {};
  if (::lstat((data_dir / folder_name).c_str(), &own) != 0) {
    if (errno == ENOENT) return std::optional<UniqueFd>();
    return system_failure("draft directory could not be inspected: ", errno);
  }
  auto folder = prepare_draft_directory(data_dir);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return std::optional<UniqueFd>(std::move(*folder));
}

}  // namespace

std::expected<std::string, std::string> normalize_draft_relative_path(std::string_view text) {
  if (text.empty() || text.size() > max_path_bytes || text.find('\0') != std::string_view::npos ||
      text.find('\\') != std::string_view::npos) {
    return failure("draft relative path is invalid");
  }
  if ((begins_with_drive_letter(text) && text.size() > 2 && text[2] == '/') || text.starts_with("//")) {
    return failure("draft relative path must stay inside the workspace");
  }
  // Read as the platform's path parser would: a root, a drive, a leading "."
  // or any ".." is not a plain name.
  if (text.starts_with('/') || begins_with_drive_letter(text) || text == "." || text.starts_with("./")) {
    return failure("draft relative path is not safe");
  }
  std::string joined;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    const std::string_view part = text.substr(start, slash - start);
    if (part == "..") return failure("draft relative path is not safe");
    if (!part.empty() && part != ".") {
      if (!joined.empty()) joined += '/';
      joined += part;
    }
    start = slash + 1;
  }
  if (joined != text) return failure("draft relative path is not normalized");
  return joined;
}

std::expected<void, std::string> validate_editor_draft(const EditorDraft& draft) {
  if (auto checked = workspaces::check_workspace_id(draft.workspace_id); !checked) return failure(checked.error());
  if (auto path = normalize_draft_relative_path(draft.relative_path); !path) {
    return std::unexpected(std::move(path.error()));
  }
  if (draft.content.size() > max_content_bytes) return failure("draft content exceeds the 8 MiB limit");
  if (draft.content.find('\0') != std::string::npos) return failure("draft content contains a NUL byte");
  if (draft.base_revision && !is_revision_text(*draft.base_revision)) return failure("draft base revision is invalid");
  return {};
}

std::expected<std::string, std::string> encode_editor_draft(const EditorDraft& draft) {
  const auto record = support::write_record<nlohmann::ordered_json>(draft);
  try {
    return record.dump();
  } catch (const nlohmann::json::exception& error) {
    return failure(std::string("draft could not be encoded: ") + error.what());
  }
}

std::expected<std::string, std::string> EditorDraftStore::save(const EditorDraft& draft) const {
  if (auto valid = validate_editor_draft(draft); !valid) return std::unexpected(std::move(valid.error()));
  auto encoded = encode_editor_draft(draft);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  if (encoded->size() > max_record_bytes) return failure("draft record exceeds the 8 MiB limit");
  auto folder = prepare_draft_directory(data_dir_);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto name = draft_file_name(draft.workspace_id, draft.relative_path);
  if (!name) return std::unexpected(std::move(name.error()));

  const std::string temporary = "." + *name + ".tmp-" + support::new_uuid_text();
  auto written = platform::replace_file_atomically_at(folder->get(), *name, temporary, *encoded);
  if (!written) {
    using Step = platform::AtomicWriteFailure::Step;
    const auto& [step, error] = written.error();
    const std::string_view prefix = step == Step::create  ? "draft temporary file could not be created: "
                                    : step == Step::write ? "draft could not be written: "
                                                          : "draft could not be replaced atomically: ";
    return failure(std::string(prefix) + error.message());
  }
  return std::move(*encoded);
}

std::expected<std::optional<EditorDraft>, std::string> EditorDraftStore::load(std::string_view workspace_id,
                                                                              std::string_view relative_path) const {
  using Found = std::optional<EditorDraft>;
  auto name = draft_file_name(workspace_id, relative_path);
  if (!name) return std::unexpected(std::move(name.error()));
  auto folder = open_draft_directory(data_dir_);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (!*folder) return Found();

  struct stat own {};
  if (::fstatat((*folder)->get(), name->c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Found();
    return system_failure("draft could not be inspected: ", errno);
  }
  // A pipe or device in place of a draft would block the read: only a
  // regular file is opened, and never waited on.
  if (!S_ISREG(own.st_mode)) return failure("stored draft record is not a regular file");
  UniqueFd file(::openat((*folder)->get(), name->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ENOENT) return Found();
    if (errno == ELOOP) return failure("stored draft record is not a regular file");
    return system_failure("draft could not be inspected: ", errno);
  }
  if (::fstat(file.get(), &own) != 0) return system_failure("draft could not be inspected: ", errno);
  if (!S_ISREG(own.st_mode)) return failure("stored draft record is not a regular file");
  if (static_cast<std::uint64_t>(own.st_size) > max_record_bytes) {
    return failure("stored draft record exceeds the size limit");
  }
  // One byte past the limit tells a record that has grown meanwhile.
  auto bytes = read_at_most(file.get(), max_record_bytes + 1, static_cast<std::size_t>(own.st_size));
  if (!bytes) return system_failure("draft could not be read: ", bytes.error());
  if (bytes->size() > max_record_bytes) return failure("stored draft record exceeds the size limit");

  auto stored = parse_editor_draft(*bytes);
  if (!stored) return failure("stored draft record is invalid: " + stored.error());
  if (auto valid = validate_editor_draft(*stored); !valid) return std::unexpected(std::move(valid.error()));
  if (stored->workspace_id != workspace_id || stored->relative_path != relative_path) {
    return failure("stored draft key does not match the requested file");
  }
  return Found(std::move(*stored));
}

std::expected<bool, std::string> EditorDraftStore::remove(std::string_view workspace_id,
                                                          std::string_view relative_path) const {
  auto name = draft_file_name(workspace_id, relative_path);
  if (!name) return std::unexpected(std::move(name.error()));
  auto folder = open_draft_directory(data_dir_);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (!*folder) return false;
  if (::unlinkat((*folder)->get(), name->c_str(), 0) != 0) {
    if (errno == ENOENT) return false;
    return system_failure("draft could not be deleted: ", errno);
  }
  return true;
}

}  // namespace brindlemoor::files
