#include "platform/data_folder_lock.hpp"

#include "platform/errno_code.hpp"
#include "platform/file_times.hpp"

#include <array>
#include <cerrno>
#include <charconv>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlemoor::platform {
namespace {

// The holder's note is a line with its pid and one with its address.
constexpr std::size_t note_bytes = 512;

DataFolderHolder read_holder(int fd) {
  std::array<char, note_bytes> buffer{};
  const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), 0);
  DataFolderHolder holder;
  if (got <= 0) return holder;
  const std::string_view note(buffer.data(), static_cast<std::size_t>(got));
  const std::size_t line_end = note.find('\n');
  const std::string_view pid_text = note.substr(0, line_end);
  int pid = 0;
  const auto [stop, error] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  if (error == std::errc{} && stop == pid_text.data() + pid_text.size() && pid > 0) holder.pid = pid;
  if (line_end != std::string_view::npos) {
    std::string_view address = note.substr(line_end + 1);
    address = address.substr(0, address.find('\n'));
    holder.address = address;
  }
  return holder;
}

}  // namespace

void DataFolderLock::describe(std::string_view address) const {
  std::string note = std::to_string(::getpid()) + "\n";
  if (!address.empty()) note += std::string(address) + "\n";
  // A second program may read it meanwhile; at worst it names the holder without its address.
  if (::ftruncate(fd_.get(), 0) != 0) return;
  [[maybe_unused]] const auto written = ::pwrite(fd_.get(), note.data(), note.size(), 0);
}

std::expected<DataFolderLock, DataFolderLockError> lock_data_folder(const std::filesystem::path& folder) {
  const auto failed = [](int error) {
    return std::unexpected(DataFolderLockError{.holder = std::nullopt, .error = errno_code(error)});
  };
  const auto path = folder / data_folder_lock_name;
  // Opening creates nothing where the file exists, and truncates nothing: a
  // folder held by another program is not changed by the attempt.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!fd.valid()) return failed(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failed(errno);
  if (!S_ISREG(info.st_mode)) return failed(EINVAL);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      return std::unexpected(DataFolderLockError{.holder = read_holder(fd.get()), .error = {}});
    }
    return failed(errno);
  }
  // Read again under the lock: the previous holder may have written its note
  // since the first look.
  if (::fstat(fd.get(), &info) != 0) return failed(errno);
  std::optional<DataFolderLock::Time> previous;
  if (info.st_size > 0) previous = system_time_of(info.st_mtim);
  DataFolderLock lock(std::move(fd), previous, std::chrono::system_clock::now());
  lock.describe({});
  return lock;
}

}  // namespace brindlemoor::platform
