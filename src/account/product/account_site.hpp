#pragma once
// The product web site's own API, reached with the signed-in account's
// access token: the browser hand-off that opens the site already signed in,
// and feedback.

#include "account/product/product_auth_service.hpp"
#include "account/product/product_tokens.hpp"
#include "support/json/json_reader.hpp"

#include <string>

namespace brindlemoor::account {

// Asks the site for a signed-in address and opens it in the browser. A 401
// renews the tokens once and asks again. The address must lie on the site's
// own origin.
TokenResult<void> open_account_page(const ProductAuthService& service);

struct Feedback {
  std::string category;  // "bug", "feature" or "general"
  std::string subject;   // trimmed
  std::string message;   // trimmed
  std::string submission_id;
};

const support::RecordReader<Feedback>& record_reader(support::Tag<Feedback>);

// Compact, members `category`, `message`, `subject`, `submissionId`.
std::string feedback_body(const Feedback& feedback);

// Posts the feedback for the signed-in account; a 401 renews the tokens and
// posts once more.
TokenResult<void> run_feedback_submission(const ProductAuthService& service, const Feedback& feedback);

}  // namespace brindlemoor::account
