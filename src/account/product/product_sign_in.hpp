#pragma once
// Signing in to the product account in the browser: OpenID Connect with
// PKCE, the redirect caught on a loopback listener. One attempt runs at a
// time; a login that arrives meanwhile waits for it and shares its outcome.

#include "account/product/account_status.hpp"
#include "account/product/product_auth_service.hpp"
#include "ipc/command_error.hpp"

#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace brindlemoor::account {

using SignInOutcome = std::expected<AccountStatus, ipc::CommandError>;

// The process's one sign-in: whether an attempt runs, the source that
// cancels it (and wakes its wait for the browser), and what the last attempt
// answered.
struct SignInSession {
  std::mutex mutex;
  std::condition_variable finished;
  bool in_progress = false;
  std::stop_source cancel;
  std::optional<SignInOutcome> last_outcome;
  // Logins that wait for the running attempt's outcome.
  std::size_t waiting = 0;
};

// Cancels the running attempt; nothing when none runs.
void cancel_product_sign_in(SignInSession& session);

// `register_account` asks the service for its sign-up page (prompt=create).
SignInOutcome run_product_sign_in(const ProductAuthService& service, SignInSession& session, bool register_account);

}  // namespace brindlemoor::account
