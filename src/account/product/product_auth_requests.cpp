#include "account/product/product_auth_requests.hpp"

#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::account {
namespace {

using support::field;
using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

// U+0000 to U+001F (except what `allowed` lets through), U+007F and U+0080
// to U+009F, in UTF-8.
bool has_control_character(std::string_view text, std::string_view allowed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 && allowed.find(static_cast<char>(byte)) == std::string_view::npos) return true;
    if (byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool within(std::string_view text, std::size_t least, std::size_t most) {
  const std::size_t count = support::count_chars(text);
  return count >= least && count <= most;
}

}  // namespace

const RecordReader<ProductLoginRequest>& record_reader(Tag<ProductLoginRequest>) {
  using R = ProductLoginRequest;
  static const RecordReader<R> reader("ProductLoginRequest", UnknownKeys::ignore, {field("mode", &R::mode)});
  return reader;
}

const RecordReader<SubmitFeedbackRequest>& record_reader(Tag<SubmitFeedbackRequest>) {
  using R = SubmitFeedbackRequest;
  static const RecordReader<R> reader("SubmitFeedbackRequest", UnknownKeys::refuse,
                                      {field("category", &R::category), field("message", &R::message),
                                       field("subject", &R::subject), field("submissionId", &R::submission_id)});
  return reader;
}

std::optional<Feedback> checked_feedback(const SubmitFeedbackRequest& request) {
  const auto subject = support::trim_white_space(request.subject);
  const auto message = support::trim_white_space(request.message);
  const bool category_known =
      request.category == "bug" || request.category == "feature" || request.category == "general";
  if (!category_known || !within(subject, 3, 120) || has_control_character(subject, {}) || !within(message, 10, 5000) ||
      has_control_character(message, "\t\n") || request.submission_id.size() != 36 ||
      !support::is_uuid_v4(request.submission_id)) {
    return std::nullopt;
  }
  return Feedback{.category = request.category,
                  .subject = std::string(subject),
                  .message = std::string(message),
                  .submission_id = request.submission_id};
}

}  // namespace brindlemoor::account
