#pragma once
// The requests of the sign-in and feedback commands, and the checks the
// feedback passes before anything is sent.

#include "account/product/account_site.hpp"
#include "support/json/json_reader.hpp"

#include <optional>
#include <string>

namespace brindlemoor::account {

// Undeclared keys are passed over; `mode` is checked by the command.
struct ProductLoginRequest {
  std::string mode;
  bool operator==(const ProductLoginRequest&) const = default;
};
const support::RecordReader<ProductLoginRequest>& record_reader(support::Tag<ProductLoginRequest>);

// Exactly these members, all text.
struct SubmitFeedbackRequest {
  std::string category;
  std::string message;
  std::string subject;
  std::string submission_id;
  bool operator==(const SubmitFeedbackRequest&) const = default;
};
const support::RecordReader<SubmitFeedbackRequest>& record_reader(support::Tag<SubmitFeedbackRequest>);

// The feedback to send (subject and message trimmed), or none when any rule
// fails: category "bug", "feature" or "general"; subject 3 to 120
// characters without control characters; message 10 to 5000 characters
// whose only control characters are tabs and line feeds; a version-4 UUID
// in its 36-character form.
std::optional<Feedback> checked_feedback(const SubmitFeedbackRequest& request);

}  // namespace brindlemoor::account
