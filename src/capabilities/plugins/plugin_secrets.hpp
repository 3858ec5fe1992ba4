#pragma once
// The credential store as the plug-in commands reach it: opened on first use
// only, so that a connection that keeps no secret never needs it, and every
// failure told as the store's one sentence.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credentials/credential_vault.hpp"

namespace brindlemoor::capabilities {

class PluginSecrets {
 public:
  explicit PluginSecrets(std::filesystem::path data_folder) : data_folder_(std::move(data_folder)) {}

  // The store, or none when it cannot be opened.
  platform::CredentialVault* vault();

  // The connection's secret text, none when nothing is stored.
  std::expected<std::optional<std::string>, std::string> read(std::string_view connection_id);
  std::expected<void, std::string> write(std::string_view connection_id, std::string_view secret);
  // A missing secret counts as deleted.
  std::expected<void, std::string> remove(std::string_view connection_id);

 private:
  std::filesystem::path data_folder_;
  std::unique_ptr<platform::CredentialVault> vault_;
  bool tried_ = false;
};

}  // namespace brindlemoor::capabilities
