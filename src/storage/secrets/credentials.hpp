#pragma once
// Secrets kept outside the database: byte credentials under a target name,
// and text credentials of plug-in connections keyed by the connection's id.
// Every failure is the one secure-storage kind; neither the store's own
// reason nor any secret reaches the caller.

#include "platform/credentials/credential_vault.hpp"
#include "records/product_auth_error.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::storage {

// Target names in use; all begin with "Brindlemoor/".
inline constexpr std::string_view plugin_credential_target_prefix = "Brindlemoor/PluginBearer/v1/";
inline constexpr std::string_view product_auth_target = "Brindlemoor/ProductAuth/v1";
inline constexpr std::string_view companion_tls_target = "Brindlemoor/MobileCompanion/TLS/v2";
inline constexpr std::string_view companion_devices_target = "Brindlemoor/MobileCompanion/v2";

// The largest credential written, and the largest text a plug-in connection
// may keep (which the byte limit then cuts to the same 2048).
inline constexpr std::size_t max_credential_bytes = 2048;
inline constexpr std::size_t max_credential_text_bytes = 4096;

template <class T>
using CredentialResult = std::expected<T, account::ProductAuthError>;

// None when the target has no credential; a failure when the store fails or
// holds more than `max_bytes`.
CredentialResult<std::optional<std::string>> read_generic_credential(platform::CredentialVault& vault,
                                                                     std::string_view target, std::size_t max_bytes);

// More than max_credential_bytes fails without touching the store, so the
// earlier credential stays as it was.
CredentialResult<void> write_generic_credential(platform::CredentialVault& vault, std::string_view target,
                                                std::string_view bytes);

// A missing credential counts as deleted.
CredentialResult<void> delete_generic_credential(platform::CredentialVault& vault, std::string_view target);

// "Brindlemoor/PluginBearer/v1/" and the id as a lower-case hyphenated UUID.
// Accepts 32 digits, the hyphenated form, that form in braces and the
// "urn:uuid:" form, digits in either case; other text fails.
CredentialResult<std::string> credential_target_name(std::string_view connection_id);

// The text exactly as stored, or none; bytes that are not UTF-8 fail.
CredentialResult<std::optional<std::string>> read_credential_string(platform::CredentialVault& vault,
                                                                    std::string_view connection_id);

// Refuses a text of more than max_credential_text_bytes, one that is only
// white space, and one holding U+0000, a line feed or a carriage return. The
// text is stored untrimmed.
CredentialResult<void> write_credential_string(platform::CredentialVault& vault, std::string_view connection_id,
                                               std::string_view text);

CredentialResult<void> delete_stored_credential(platform::CredentialVault& vault, std::string_view connection_id);

}  // namespace brindlemoor::storage
