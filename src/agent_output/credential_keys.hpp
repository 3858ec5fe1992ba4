#pragma once
// Which JSON keys name a credential. Every key-based redaction of agent output
// asks the same question here, whatever its own extra rules.

#include <array>
#include <string>
#include <string_view>

namespace brindlemoor::agent_output {

// The key's ASCII letters and digits, letters lower-cased; everything else is
// left out, so "api_key", "API-Key" and "apiKey" all give "apikey".
std::string normalize_payload_key(std::string_view key);

// The same normal form, kept on the stack for a key of up to 64 bytes: keys
// are normalised for every member of every record an agent prints.
class NormalizedKey {
 public:
  explicit NormalizedKey(std::string_view key);
  NormalizedKey(const NormalizedKey&) = delete;
  NormalizedKey& operator=(const NormalizedKey&) = delete;

  std::string_view text() const { return long_key_.empty() ? std::string_view(short_key_.data(), size_) : long_key_; }

 private:
  static constexpr std::size_t short_key_bytes = 64;
  std::array<char, short_key_bytes> short_key_;
  std::size_t size_ = 0;
  std::string long_key_;
};

// True when the normalised key names a credential: it contains "secret",
// "password", "apikey", "authorization", "cookie", "credential",
// "privatekey" or "accesskey", or it is "auth". Catches client_secret,
// x-api-key, proxy_authorization, set-cookie, private_key, aws_access_key_id
// and credentials alike. Keys holding "token" are left to each reader, since
// token counts must stay readable.
bool is_credential_key(std::string_view normalized_key);

}  // namespace brindlemoor::agent_output
