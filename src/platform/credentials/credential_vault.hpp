#pragma once
// Where secrets live instead of the database: generic credentials, each a few
// bytes under a target name.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::platform {

enum class CredentialVaultErrorKind {
  Unavailable,  // no store can be used on this machine, or the one chosen cannot be reached
  Failed,       // the store refused or failed one operation
};

struct CredentialVaultError {
  CredentialVaultErrorKind kind = CredentialVaultErrorKind::Failed;
  // For diagnosis only: which step failed and the system's reason. Never the
  // credential's bytes.
  std::string detail;
};

template <class T>
using CredentialVaultResult = std::expected<T, CredentialVaultError>;

// Implementations keep no lock across calls of their own callers: two
// writers of one target simply replace each other's bytes.
class CredentialVault {
 public:
  virtual ~CredentialVault() = default;

  // The bytes stored under `target`; none when there is no such credential.
  virtual CredentialVaultResult<std::optional<std::string>> read(std::string_view target) = 0;

  // Creates the credential or replaces its bytes whole. A failed write
  // leaves the earlier bytes in place.
  virtual CredentialVaultResult<void> write(std::string_view target, std::string_view bytes) = 0;

  // A credential that does not exist counts as removed.
  virtual CredentialVaultResult<void> remove(std::string_view target) = 0;
};

}  // namespace brindlemoor::platform
