#include "github/sign_in/sign_in_output.hpp"

#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"

#include <array>
#include <memory>
#include <mutex>

namespace brindlemoor::github {
namespace {

constexpr std::string_view code_phrase = "one-time code";
constexpr std::size_t code_length = 9;

bool is_ascii_letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_word_byte(char c) { return is_ascii_letter_or_digit(c) || c == '-'; }
bool is_code_byte(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_code(std::string_view word) {
  if (word.size() != code_length || word[4] != '-') return false;
  for (std::size_t i = 0; i < code_length; ++i) {
    if (i != 4 && !is_code_byte(word[i])) return false;
  }
  return true;
}

bool names_the_code(std::string_view line) { return support::ascii_lower(line).find(code_phrase) != std::string::npos; }

std::optional<std::string> first_code_word(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (!is_word_byte(line[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && is_word_byte(line[i])) ++i;
    const auto word = line.substr(start, i - start);
    if (is_code(word)) return std::string(word);
  }
  return std::nullopt;
}

class SignInOutputWatcher {
 public:
  explicit SignInOutputWatcher(GitHubSignInState& state) : state_(state) {}

  void watch(platform::OutputStream stream, std::string_view chunk) {
    std::lock_guard lock(mutex_);
    std::string& buffer = buffers_[stream == platform::OutputStream::standard_output ? 0 : 1];
    const std::size_t room = sign_in_output_cap - buffer.size();
    if (chunk.empty() || room == 0) return;
    buffer.append(chunk.substr(0, room));
    // The whole buffer again: a code may have been cut between two chunks.
    if (auto code = find_one_time_code(support::decode_lossy(buffer))) state_.record_one_time_code(std::move(*code));
  }

 private:
  GitHubSignInState& state_;
  std::mutex mutex_;
  std::array<std::string, 2> buffers_;
};

}  // namespace

std::optional<std::string> find_one_time_code(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    if (names_the_code(line)) {
      if (auto code = first_code_word(line)) return code;
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

platform::OutputSink watch_sign_in_output(GitHubSignInState& state) {
  auto watcher = std::make_shared<SignInOutputWatcher>(state);
  return [watcher](platform::OutputStream stream, std::string_view chunk) { watcher->watch(stream, chunk); };
}

}  // namespace brindlemoor::github
