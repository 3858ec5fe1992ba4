#pragma once
// Which JSON keys name a credential. Every key-based redaction of agent output
// asks the same question here, whatever its own extra rules.

#include <string>
#include <string_view>

namespace brindlemoor::agent_output {

// The key's ASCII letters and digits, letters lower-cased; everything else is
// left out, so "api_key", "API-Key" and "apiKey" all give "apikey".
std::string normalize_payload_key(std::string_view key);

// True when the normalised key names a credential: it contains "secret",
// "password", "apikey", "authorization", "cookie", "credential",
// "privatekey" or "accesskey", or it is "auth". Catches client_secret,
// x-api-key, proxy_authorization, set-cookie, private_key, aws_access_key_id
// and credentials alike. Keys holding "token" are left to each reader, since
// token counts must stay readable.
bool is_credential_key(std::string_view normalized_key);

}  // namespace brindlemoor::agent_output
