#include "support/json/json_dump_form.hpp"

#include <cstddef>
#include <string>
#include <utility>

#include "support/text/utf8.hpp"

namespace brindlemoor::support {
namespace {

// Well inside the readers' limit of 128, so that no text accepted here is
// refused by them.
constexpr int deepest_dump_form = 64;
constexpr std::size_t longest_dumped_integer = 18;  // always within int64

class DumpFormScanner {
 public:
  explicit DumpFormScanner(std::string_view text) : text_(text) {}

  bool whole_object() { return next() == '{' && value(0) && at_ == text_.size(); }

 private:
  char next() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  bool value(int depth) {
    switch (next()) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"':
        return string(nullptr);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return integer();
    }
  }

  bool object(int depth) {
    if (depth > deepest_dump_form) return false;
    ++at_;
    if (next() == '}') return ++at_, true;
    std::string previous;
    std::string key;
    for (bool first = true;; first = false) {
      key.clear();
      if (next() != '"' || !string(&key)) return false;
      // The library holds keys in a std::map: ascending, each once.
      if (!first && !(previous < key)) return false;
      if (next() != ':') return false;
      ++at_;
      if (!value(depth)) return false;
      std::swap(previous, key);
      if (next() == '}') return ++at_, true;
      if (next() != ',') return false;
      ++at_;
    }
  }

  bool array(int depth) {
    if (depth > deepest_dump_form) return false;
    ++at_;
    if (next() == ']') return ++at_, true;
    for (;;) {
      if (!value(depth)) return false;
      if (next() == ']') return ++at_, true;
      if (next() != ',') return false;
      ++at_;
    }
  }

  static int lower_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  // The character a \u escape stands for, when the library writes it so:
  // a control character without a short escape of its own.
  bool unicode_escape(std::string* decoded) {
    if (text_.size() - at_ < 6 || text_.substr(at_ + 2, 2) != "00") return false;
    const int high = lower_hex(text_[at_ + 4]);
    const int low = lower_hex(text_[at_ + 5]);
    if (high < 0 || high > 1 || low < 0) return false;
    const char c = static_cast<char>(high * 16 + low);
    if (c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') return false;
    if (decoded != nullptr) *decoded += c;
    at_ += 6;
    return true;
  }

  bool escape(std::string* decoded) {
    char c = 0;
    switch (at_ + 1 < text_.size() ? text_[at_ + 1] : '\0') {
      case '"': c = '"'; break;
      case '\\': c = '\\'; break;
      case 'b': c = '\b'; break;
      case 'f': c = '\f'; break;
      case 'n': c = '\n'; break;
      case 'r': c = '\r'; break;
      case 't': c = '\t'; break;
      case 'u': return unicode_escape(decoded);
      default: return false;
    }
    if (decoded != nullptr) *decoded += c;
    at_ += 2;
    return true;
  }

  // Sets `decoded` (a key's) to the string's characters.
  bool string(std::string* decoded) {
    ++at_;
    while (at_ < text_.size()) {
      const auto byte = static_cast<unsigned char>(text_[at_]);
      if (byte == '"') return ++at_, true;
      if (byte == '\\') {
        if (!escape(decoded)) return false;
        continue;
      }
      if (byte < 0x20) return false;
      const std::size_t length = byte < 0x80 ? 1 : valid_char_length_at(text_, at_);
      if (length == 0) return false;
      if (decoded != nullptr) decoded->append(text_.substr(at_, length));
      at_ += length;
    }
    return false;
  }

  bool literal(std::string_view word) {
    if (!text_.substr(at_).starts_with(word)) return false;
    at_ += word.size();
    return true;
  }

  // A fraction or exponent after the digits is left for the caller, which
  // then meets a character no value may be followed by.
  bool integer() {
    const bool negative = next() == '-';
    if (negative) ++at_;
    const std::size_t first = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    const std::size_t digits = at_ - first;
    if (digits == 0 || digits > longest_dumped_integer) return false;
    if (text_[first] == '0') return digits == 1 && !negative;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

bool is_compact_sorted_object(std::string_view text) { return DumpFormScanner(text).whole_object(); }

}  // namespace brindlemoor::support
