#include "runs/launch/run_files.hpp"

#include <cerrno>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

#include "platform/atomic_file.hpp"
#include "platform/file_bytes.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::runs {
namespace {

// Far more than any id; a larger file is not ours.
constexpr std::streamsize provider_session_read_limit = 4096;

std::error_code last_error() { return {errno, std::generic_category()}; }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

}  // namespace

std::expected<std::filesystem::path, std::error_code> write_design_context_image(
    const std::filesystem::path& worktree, std::string_view bytes) {
  const platform::UniqueFd folder(::open(worktree.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return std::unexpected(last_error());
  const std::string name(design_context_image_name);
  const int file = ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) return std::unexpected(last_error());
  const bool written = write_all(file, bytes);
  const std::error_code write_error = written ? std::error_code() : last_error();
  // close(2) can report a failed write-back.
  const bool closed = ::close(file) == 0;
  if (!written || !closed) {
    const std::error_code error = written ? last_error() : write_error;
    ::unlinkat(folder.get(), name.c_str(), 0);
    return std::unexpected(error);
  }
  return worktree / design_context_image_name;
}

std::filesystem::path agent_session_folder(const std::filesystem::path& data_folder, std::string_view run_id) {
  return data_folder / "agent-sessions" / std::string(run_id);
}

void remove_empty_agent_session_folder(const std::filesystem::path& data_folder, std::string_view run_id) {
  if (!support::parse_uuid(run_id)) return;
  // A folder with anything in it is refused by the removal itself, so a
  // file written meanwhile stays.
  std::error_code ignored;
  std::filesystem::remove(agent_session_folder(data_folder, run_id), ignored);
}

std::optional<std::string> read_provider_session_id(const std::filesystem::path& session_folder) {
  const auto content = platform::read_file_bytes(session_folder / provider_session_file_name,
                                                 static_cast<std::size_t>(provider_session_read_limit));
  if (!content) return std::nullopt;
  const std::string_view trimmed = support::trim_white_space(*content);
  if (!support::parse_uuid(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

std::expected<void, std::error_code> write_provider_session_id(const std::filesystem::path& session_folder,
                                                              std::string_view session_id) {
  return platform::replace_file_atomically(session_folder / provider_session_file_name, session_id);
}

}  // namespace brindlemoor::runs
