#include "platform/credentials/file_credential_vault.hpp"

#include "platform/atomic_file.hpp"
#include "support/encoding/sha256.hpp"

#include <array>
#include <cerrno>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlemoor::platform {
namespace {

constexpr mode_t folder_mode = 0700;

CredentialVaultError failure(CredentialVaultErrorKind kind, std::string_view step, int error_number) {
  return {kind, std::string(step) + ": " + std::generic_category().message(error_number)};
}

CredentialVaultResult<std::string> read_all(int fd) {
  std::string bytes;
  std::array<char, 4096> buffer{};
  while (true) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count == 0) return bytes;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(failure(CredentialVaultErrorKind::Failed, "reading a credential file", errno));
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

}  // namespace

CredentialVaultResult<std::unique_ptr<FileCredentialVault>> FileCredentialVault::open(
    const std::filesystem::path& folder) {
  if (folder.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) {
      return std::unexpected(
          failure(CredentialVaultErrorKind::Unavailable, "creating the credential folder's parent", error.value()));
    }
  }
  if (::mkdir(folder.c_str(), folder_mode) != 0 && errno != EEXIST) {
    return std::unexpected(failure(CredentialVaultErrorKind::Unavailable, "creating the credential folder", errno));
  }
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) {
    return std::unexpected(failure(CredentialVaultErrorKind::Unavailable, "inspecting the credential folder", errno));
  }
  if (!S_ISDIR(status.st_mode)) {
    return std::unexpected(failure(CredentialVaultErrorKind::Unavailable, "inspecting the credential folder", ENOTDIR));
  }
  // An older or hand-made folder may be readable by others; the umask may
  // also have narrowed a new one differently.
  if ((status.st_mode & 07777) != folder_mode && ::chmod(folder.c_str(), folder_mode) != 0) {
    return std::unexpected(failure(CredentialVaultErrorKind::Unavailable, "protecting the credential folder", errno));
  }
  return std::unique_ptr<FileCredentialVault>(new FileCredentialVault(folder));
}

CredentialVaultResult<std::filesystem::path> FileCredentialVault::file_for(std::string_view target) const {
  return folder_ / support::sha256_hex(target);
}

CredentialVaultResult<std::optional<std::string>> FileCredentialVault::read(std::string_view target) {
  const auto file = file_for(target);
  if (!file) return std::unexpected(file.error());
  const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(failure(CredentialVaultErrorKind::Failed, "opening a credential file", errno));
  }
  auto bytes = read_all(fd);
  ::close(fd);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return std::optional<std::string>(std::move(*bytes));
}

CredentialVaultResult<void> FileCredentialVault::write(std::string_view target, std::string_view bytes) {
  const auto file = file_for(target);
  if (!file) return std::unexpected(file.error());
  if (auto replaced = replace_file_atomically(*file, bytes); !replaced) {
    return std::unexpected(
        failure(CredentialVaultErrorKind::Failed, "replacing a credential file", replaced.error().value()));
  }
  return {};
}

CredentialVaultResult<void> FileCredentialVault::remove(std::string_view target) {
  const auto file = file_for(target);
  if (!file) return std::unexpected(file.error());
  if (::unlink(file->c_str()) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(failure(CredentialVaultErrorKind::Failed, "removing a credential file", errno));
  }
  // Without this a crash could bring the removed secret back. The file is
  // already gone from the folder, so a failure here is not the caller's.
  if (const int directory = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  return {};
}

}  // namespace brindlemoor::platform
