#pragma once
// What the account panel shows: whether a usable session is stored, whether
// sign-in is configured, the sentence of what went wrong and who is signed in.

#include "account/product/product_auth_service.hpp"
#include "account/product/product_oidc.hpp"
#include "support/json/json_reader.hpp"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::account {

struct AccountStatus {
  bool authenticated = false;
  bool configured = false;
  std::optional<std::string> message;
  std::optional<AccountUser> user;
};

const support::RecordReader<AccountUser>& record_reader(support::Tag<AccountUser>);
const support::RecordReader<AccountStatus>& record_reader(support::Tag<AccountStatus>);

// Keys `authenticated`, `configured`, `message`, `user` ({`email`, `name`}).
nlohmann::ordered_json serialize_account_status(const AccountStatus& status);

// Sign-in is not configured.
AccountStatus unknown_account_status();

// The status for usable tokens: signed in with the token's account, or, when
// the account service cannot confirm it, still signed in with the reason.
AccountStatus signed_in_status(const ProductAuthService& service, const StoredTokens& tokens);

// Renews tokens about to expire; never fails.
AccountStatus read_account_status(const ProductAuthService& service);

// Revokes the refresh token when the service offers revocation, deletes the
// stored tokens whatever happened, and answers the status afterwards.
AccountStatus run_product_sign_out(const ProductAuthService& service);

}  // namespace brindlemoor::account
