#include "platform/atomic_file.hpp"

#include "support/random/uuid.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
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

std::expected<void, std::error_code> write_new_file(const std::filesystem::path& path, std::string_view bytes,
                                                    std::filesystem::perms permissions, Durability durability) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                             static_cast<mode_t>(permissions & std::filesystem::perms::mask)));
  // A name that already exists is someone else's file: it is never removed.
  if (!file.valid()) return std::unexpected(last_error());
  auto written = write_all(file.get(), bytes);
  if (written && durability == Durability::flushed && ::fsync(file.get()) != 0) written = std::unexpected(last_error());
  if (written && !file.close()) written = std::unexpected(last_error());
  if (!written) ::unlink(path.c_str());
  return written;
}

}  // namespace

std::expected<void, std::error_code> replace_file_atomically(const std::filesystem::path& target,
                                                             std::string_view bytes, std::filesystem::perms permissions,
                                                             Durability durability) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const std::filesystem::path temporary =
      folder / ("." + target.filename().string() + "." + support::new_uuid_text() + ".tmp");

  if (auto written = write_new_file(temporary, bytes, permissions, durability); !written) return written;
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const auto error = last_error();
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  if (durability == Durability::this_run_only) return {};
  // The rename itself lives in the folder; without this a crash could bring
  // the old file back.
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid() || ::fsync(directory.get()) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, AtomicWriteFailure> replace_file_atomically_at(int folder, const std::string& name,
                                                                   const std::string& temporary_name,
                                                                   std::string_view bytes,
                                                                   std::optional<std::filesystem::perms> permissions,
                                                                   Durability durability) {
  using Step = AtomicWriteFailure::Step;
  FileDescriptor file(
      ::openat(folder, temporary_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  // A name that already exists is someone else's file: it is not removed.
  if (!file.valid()) return std::unexpected(AtomicWriteFailure{Step::create, last_error()});
  auto fail = [&](Step step, std::error_code error) -> std::expected<void, AtomicWriteFailure> {
    ::unlinkat(folder, temporary_name.c_str(), 0);
    return std::unexpected(AtomicWriteFailure{step, error});
  };
  if (auto written = write_all(file.get(), bytes); !written) return fail(Step::write, written.error());
  if (permissions && ::fchmod(file.get(), static_cast<mode_t>(*permissions & std::filesystem::perms::mask)) != 0) {
    return fail(Step::write, last_error());
  }
  if (durability == Durability::flushed && ::fsync(file.get()) != 0) return fail(Step::write, last_error());
  if (!file.close()) return fail(Step::write, last_error());
  if (::renameat(folder, temporary_name.c_str(), folder, name.c_str()) != 0) return fail(Step::replace, last_error());
  if (durability == Durability::this_run_only) return {};
  // fsync needs a descriptor opened for reading; `folder` may be O_PATH.
  FileDescriptor directory(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid() || ::fsync(directory.get()) != 0) {
    return std::unexpected(AtomicWriteFailure{Step::replace, last_error()});
  }
  return {};
}

}  // namespace brindlemoor::platform
