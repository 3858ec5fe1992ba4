#include "platform/atomic_file.hpp"

#include "support/uuid.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace brindlemoor::platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // close(2) can report a failed write-back that fsync missed.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, std::error_code> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file.valid()) return std::unexpected(last_error());
  if (auto written = write_all(file.get(), bytes); !written) return written;
  if (::fsync(file.get()) != 0) return std::unexpected(last_error());
  if (!file.close()) return std::unexpected(last_error());
  return {};
}

}  // namespace

std::expected<void, std::error_code> replace_file_atomically(const std::filesystem::path& target,
                                                             std::string_view bytes) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const std::filesystem::path temporary =
      folder / ("." + target.filename().string() + "." + support::new_uuid_text() + ".tmp");

  if (auto written = write_new_file(temporary, bytes); !written) {
    ::unlink(temporary.c_str());
    return written;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const auto error = last_error();
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  // The rename itself lives in the folder; without this a crash could bring
  // the old file back.
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid() || ::fsync(directory.get()) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace brindlemoor::platform
