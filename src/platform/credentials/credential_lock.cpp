#include "platform/credentials/credential_lock.hpp"

#include "platform/errno_code.hpp"

#include <cerrno>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace brindlemoor::platform {
namespace {

// Short enough that a released lock is taken promptly, long enough that a
// waiter costs nothing.
constexpr std::chrono::milliseconds lock_poll_step{20};

}  // namespace

std::filesystem::path credential_lock_folder(const std::filesystem::path& data_folder,
                                             const CredentialEnvironment& environment) {
  if (environment.store.value_or("").empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return runtime;
  }
  return data_folder / credential_folder_name;
}

std::expected<CredentialLock, std::error_code> acquire_credential_lock(const std::filesystem::path& folder,
                                                                       std::string_view name,
                                                                       std::chrono::milliseconds wait) {
  // Made as private as the file store makes its folder.
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return std::unexpected(error);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_code(errno));
  const auto path = folder / (std::string(name) + ".lock");
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return std::unexpected(errno_code(errno));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::unexpected(errno_code(errno));
    if (std::chrono::steady_clock::now() >= deadline)
      return std::unexpected(std::make_error_code(std::errc::timed_out));
    std::this_thread::sleep_for(lock_poll_step);
  }
  return CredentialLock(std::move(fd));
}

}  // namespace brindlemoor::platform
