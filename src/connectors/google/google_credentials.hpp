#pragma once
// The long-lived authorisations of the built-in Gmail and YouTube
// connectors, kept in the credential store under their connection's target,
// and the permission packs that say how much each connection may do.

#include "connectors/common/stored_credential_text.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::connectors {

inline constexpr std::string_view invalid_gmail_credential = "The saved Gmail credential is invalid.";
inline constexpr std::string_view invalid_youtube_credential = "The saved YouTube credential is invalid.";

struct GmailCredential {
  std::string client_id;
  std::optional<std::string> client_secret;
  std::string refresh_token;
  std::vector<std::string> scopes;  // 1 to 8
  std::string email_address;        // empty when the sign-in did not name one
};

struct YouTubeCredential {
  std::string client_id;
  std::optional<std::string> client_secret;
  std::string refresh_token;
  std::vector<std::string> scopes;  // 0 to 16
};

CredentialLoad<GmailCredential> load_gmail_credential(platform::CredentialVault& vault, std::string_view connection_id);
CredentialLoad<YouTubeCredential> load_youtube_credential(platform::CredentialVault& vault,
                                                          std::string_view connection_id);

// The record as compact JSON, members in declared order; none when it cannot
// be written (a text that is not UTF-8). The secret is left out when there
// is none; the Gmail address is always written.
std::optional<std::string> serialize_gmail_credential(const GmailCredential& credential);
std::optional<std::string> serialize_youtube_credential(const YouTubeCredential& credential);

// Google's published scope identifiers.
inline constexpr std::string_view gmail_readonly_scope = "https://www.googleapis.com/auth/gmail.readonly";
inline constexpr std::string_view gmail_compose_scope = "https://www.googleapis.com/auth/gmail.compose";
inline constexpr std::string_view youtube_readonly_scope = "https://www.googleapis.com/auth/youtube.readonly";
inline constexpr std::string_view youtube_upload_scope = "https://www.googleapis.com/auth/youtube.upload";
inline constexpr std::string_view youtube_force_ssl_scope = "https://www.googleapis.com/auth/youtube.force-ssl";
inline constexpr std::string_view youtube_analytics_scope = "https://www.googleapis.com/auth/yt-analytics.readonly";
inline constexpr std::string_view youtube_monetary_scope =
    "https://www.googleapis.com/auth/yt-analytics-monetary.readonly";

// Read-only first, then compose for "drafts"; none for any other word.
std::optional<std::vector<std::string>> gmail_scopes_for_pack(std::string_view word);
// The pack's scopes in ascending byte order; none for any other word.
std::optional<std::vector<std::string>> youtube_scopes_for_pack(std::string_view word);

// Exact, case-sensitive words: "read" and "drafts".
bool parse_gmail_permission_pack(std::string_view word);
// Exact, case-sensitive words: "upload", "manage", "revenue" and "analytics".
bool parse_youtube_permission_pack(std::string_view word);

}  // namespace brindlemoor::connectors
