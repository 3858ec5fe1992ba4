#pragma once
// The stored text of a connection's credential, decoded as a JSON record.

#include "platform/credentials/credential_vault.hpp"
#include "support/json/json_reader.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::connectors {

// A stored credential: none when nothing is stored, or the one message of a
// store failure or of a stored text that does not decode or check.
template <class Credential>
using CredentialLoad = std::expected<std::optional<Credential>, std::string>;

// The connection's stored text: none when nothing is stored, or the store's
// own failure sentence.
std::expected<std::optional<std::string>, std::string> read_stored_credential(platform::CredentialVault& vault,
                                                                              std::string_view connection_id);

// The text as one JSON object (a member given twice refuses it); none when
// it is not.
std::optional<nlohmann::json> credential_object(std::string_view text);

// Reads a stored credential record and checks it: a store failure answers
// its sentence, anything that does not decode or check answers `invalid`.
template <class Credential, class Check>
CredentialLoad<Credential> load_stored_credential(
    platform::CredentialVault& vault, std::string_view connection_id,
    const support::RecordReader<Credential>& reader, Check check, std::string_view invalid) {
  auto text = read_stored_credential(vault, connection_id);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::optional<Credential>();
  const auto object = credential_object(**text);
  if (!object) return std::unexpected(std::string(invalid));
  auto record = reader.read(*object);
  if (!record || !check(*record, *object)) return std::unexpected(std::string(invalid));
  return std::optional<Credential>(std::move(*record));
}

}  // namespace brindlemoor::connectors
