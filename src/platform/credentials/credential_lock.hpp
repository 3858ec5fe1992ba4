#pragma once
// A lock that every process of the user's session shares: an exclusive
// flock(2) on a lock file beside the credential store. The kernel drops it
// when its holder ends, so a lock left by a process that died is simply
// obtained by the next one.

#include "platform/credentials/open_credential_vault.hpp"
#include "platform/process/unique_fd.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace brindlemoor::platform {

// Held while it lives; the lock goes with its descriptor.
class CredentialLock {
 public:
  explicit CredentialLock(UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  UniqueFd fd_;
};

// Where the store's lock files live: the file store's own folder
// (<data>/credentials), or for the Secret Service the session's runtime
// folder ($XDG_RUNTIME_DIR), else the data folder's credentials folder.
std::filesystem::path credential_lock_folder(const std::filesystem::path& data_folder,
                                             const CredentialEnvironment& environment);

// Opens (creating, 0600) `<folder>/<name>.lock` and waits up to `wait` for
// the exclusive lock. A time-out is `errc::timed_out`; other errors are the
// system's.
std::expected<CredentialLock, std::error_code> acquire_credential_lock(const std::filesystem::path& folder,
                                                                       std::string_view name,
                                                                       std::chrono::milliseconds wait);

}  // namespace brindlemoor::platform
