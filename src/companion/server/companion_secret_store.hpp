#pragma once
// What the companion keeps across runs, in the credential store: its TLS
// identity and the list of paired phones. Nothing else of the companion
// touches the store.

#include "platform/credentials/credential_vault.hpp"

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::companion {

// The identity is read with room for a little more than is ever written, so
// that an oversized record is reported as such instead of as unreadable.
inline constexpr std::size_t companion_identity_read_limit = 2'400;

template <class T>
using CompanionStoreResult = std::expected<T, std::string>;

class CompanionSecretStore {
 public:
  explicit CompanionSecretStore(std::shared_ptr<platform::CredentialVault> vault);

  // The stored identity text; none when nothing is stored.
  CompanionStoreResult<std::optional<std::string>> load_tls_identity() const;
  CompanionStoreResult<void> save_tls_identity(std::string_view identity) const;

  // The record texts after the list rules; empty when nothing is stored.
  CompanionStoreResult<std::vector<std::string>> load_paired_devices() const;
  // Writes the list after the list rules; an empty list is written as "[]".
  CompanionStoreResult<void> save_paired_devices(const std::vector<std::string>& records) const;
  // A list that is not stored counts as cleared. The identity stays.
  CompanionStoreResult<void> clear_paired_devices() const;

 private:
  std::shared_ptr<platform::CredentialVault> vault_;
};

}  // namespace brindlemoor::companion
