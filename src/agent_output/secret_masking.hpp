#pragma once
// Masking secrets in what agent programs print, before anything reads it or
// it is stored: whole values under sensitive keys, and credential-looking
// values inside texts. Every agent text the application keeps or shows again
// (run output, run events, thread events, the black box) passes through the
// text rules here, so runs and threads mask the same forms.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::agent_output {

// A copy of the value: object members under a sensitive key become
// "[redacted]", and every string is masked by mask_secrets_in_string. The
// value's depth is what the JSON reader allowed.
nlohmann::json redact_secrets_in_text(const nlohmann::json& value);

// A member's value: "[redacted]" under a sensitive key, else masked as above.
nlohmann::json redact_object_entry(const std::string& key, const nlohmann::json& value);

// The text rules, each value replaced by "[redacted]" while the words around
// it stay:
// - the body of a "-----BEGIN … PRIVATE KEY-----" block, up to its END line
//   (or the end of the text);
// - the value assigned to a name that ends in a secret word ("…_API_KEY=",
//   "…_SECRET_ACCESS_KEY=", "GITHUB_TOKEN=", "db_password: ",
//   "\"api_key\": \"…\""); after ":" only a quoted or compound name counts, so
//   prose such as "password: too short" stays;
// - the value after "Bearer ", "token=", "password=", … and after a service
//   token prefix ("sk-", "ghp_", "github_pat_", "xoxb-") that begins a word,
//   up to the next white space, quote, backslash, comma, semicolon or
//   closing bracket;
// - the rest of a well-known key that begins a word with its prefix and has
//   its service's shape after it: AWS access key ids ("AKIA", "ASIA" and
//   sixteen capitals or digits), GitHub's other tokens ("gho_", "ghu_",
//   "ghs_", "ghr_"), GitLab ("glpat-"), Slack's other tokens ("xoxp-", …),
//   Google API keys ("AIza"), Stripe ("sk_live_", …), npm ("npm_"),
//   Hugging Face ("hf_") and PyPI ("pypi-").
// A value already "[redacted]" is left alone, so masking twice changes
// nothing.
std::string mask_secrets_in_string(std::string text);

// The same for a piece of a longer text: `inside_private_key` says whether a
// private key block began in an earlier piece and is updated for the next.
std::string mask_secrets_in_piece(std::string text, bool& inside_private_key);

// A copy with every string value (at any depth) masked by the text rules;
// keys, numbers and the rest stay as they are.
nlohmann::json mask_secrets_in_strings(const nlohmann::json& value);

// Text that arrives in pieces, such as a terminal's output: masked line by
// line, so that a secret cut between two pieces is still seen whole. An
// unfinished last line is held back until its end arrives, until flush, or
// once it grows past 64 KiB. A line given out unfinished by flush is still
// remembered, so that the rest of it, when it comes, is masked as part of the
// whole line: a value arriving long after its marker is masked all the same.
class SecretMaskingStream {
 public:
  // The masked complete lines among what has arrived so far.
  std::string take(std::string_view piece);
  // Whatever is held back, masked.
  std::string flush();
  bool holds_text() const { return !held_.empty(); }

 private:
  // `text` continues the line given out so far; masks the whole line and
  // answers what was not given out yet.
  std::string mask_continuing_line(std::string text, bool line_goes_on);

  std::string held_;
  bool inside_private_key_ = false;
  // The unfinished line flush gave out: as it arrived, as it was given out,
  // and whether a key block was open where it began.
  std::string shown_line_;
  std::string shown_line_masked_;
  bool shown_line_inside_key_ = false;
};

}  // namespace brindlemoor::agent_output
