#include "companion/server/companion_secret_store.hpp"

#include "companion/pairing/paired_devices.hpp"
#include "storage/secrets/credentials.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace brindlemoor::companion {
namespace {

constexpr std::string_view identity_read_failed = "Windows could not read the companion TLS identity.";
constexpr std::string_view identity_save_failed = "Windows could not save the companion TLS identity.";
constexpr std::string_view devices_read_failed = "Windows Credential Manager could not read companion credentials.";
constexpr std::string_view devices_save_failed = "Windows Credential Manager could not save companion credentials.";
constexpr std::string_view devices_clear_failed = "Windows Credential Manager could not clear companion credentials.";
constexpr std::string_view devices_invalid = "The saved companion credentials are invalid.";

std::unexpected<std::string> store_failure(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace

CompanionSecretStore::CompanionSecretStore(std::shared_ptr<platform::CredentialVault> vault)
    : vault_(std::move(vault)) {}

CompanionStoreResult<std::optional<std::string>> CompanionSecretStore::load_tls_identity() const {
  auto identity =
      storage::read_generic_credential(*vault_, storage::companion_tls_target, companion_identity_read_limit);
  if (!identity) return store_failure(identity_read_failed);
  return std::move(*identity);
}

CompanionStoreResult<void> CompanionSecretStore::save_tls_identity(std::string_view identity) const {
  if (!storage::write_generic_credential(*vault_, storage::companion_tls_target, identity))
    return store_failure(identity_save_failed);
  return {};
}

CompanionStoreResult<std::vector<std::string>> CompanionSecretStore::load_paired_devices() const {
  const auto blob = vault_->read(storage::companion_devices_target);
  if (!blob) return store_failure(devices_read_failed);
  if (!*blob) return std::vector<std::string>{};
  if ((*blob)->size() > max_device_list_bytes) return store_failure(device_list_too_large_text);
  const auto list = nlohmann::json::parse(**blob, nullptr, false);
  if (list.is_discarded() || !list.is_array() ||
      !std::ranges::all_of(list, [](const nlohmann::json& record) { return record.is_string(); }))
    return store_failure(devices_invalid);
  return normalize_paired_device_records(list.get<std::vector<std::string>>());
}

CompanionStoreResult<void> CompanionSecretStore::save_paired_devices(const std::vector<std::string>& records) const {
  const auto normalized = normalize_paired_device_records(records);
  if (!normalized) return std::unexpected(normalized.error());
  const auto list = device_list_json(*normalized);
  if (!list) return store_failure(device_list_not_serialized_text);
  if (!vault_->write(storage::companion_devices_target, *list)) return store_failure(devices_save_failed);
  return {};
}

CompanionStoreResult<void> CompanionSecretStore::clear_paired_devices() const {
  if (!vault_->remove(storage::companion_devices_target)) return store_failure(devices_clear_failed);
  return {};
}

}  // namespace brindlemoor::companion
