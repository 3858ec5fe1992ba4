#pragma once
// Credentials as files of one private folder, for machines without a Secret
// Service. The files hold the bytes as they are: the folder's and the files'
// modes are the only protection, so this store is used only when asked for.

#include "platform/credentials/credential_vault.hpp"

#include <filesystem>
#include <memory>

namespace brindlemoor::platform {

class FileCredentialVault final : public CredentialVault {
 public:
  // Creates `folder` with mode 0700 (its parents as usual) or narrows an
  // existing folder to 0700. A path that is not a folder, a symbolic link
  // included, is refused as unavailable.
  static CredentialVaultResult<std::unique_ptr<FileCredentialVault>> open(const std::filesystem::path& folder);

  const std::filesystem::path& folder() const { return folder_; }

  CredentialVaultResult<std::optional<std::string>> read(std::string_view target) override;
  // Replaces the target's file atomically; the file is created with mode 0600.
  CredentialVaultResult<void> write(std::string_view target, std::string_view bytes) override;
  CredentialVaultResult<void> remove(std::string_view target) override;

 private:
  explicit FileCredentialVault(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Target names hold "/" and any other character, so a file is named by the
  // lower-case hexadecimal SHA-256 of its target name instead.
  CredentialVaultResult<std::filesystem::path> file_for(std::string_view target) const;

  std::filesystem::path folder_;
};

}  // namespace brindlemoor::platform
