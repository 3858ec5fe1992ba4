#pragma once
// A terminal's kept output: text appended at the end and dropped from the
// front. Dropping only moves where the text begins; the dropped bytes are
// given back in one step once they are as many as the bytes kept, so each
// byte is moved at most about once whatever the size of the reads.

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace brindlemoor::terminals {

class KeptOutput {
 public:
  KeptOutput() = default;
  explicit KeptOutput(std::string_view text) : text_(text) {}

  KeptOutput& operator=(std::string_view text) {
    text_.assign(text);
    start_ = 0;
    return *this;
  }
  KeptOutput& operator+=(std::string_view text) {
    text_.append(text);
    return *this;
  }
  void append(std::string_view text) { text_.append(text); }
  // Drops the first `count` bytes (at most all of them).
  void drop_front(std::size_t count);

  std::string_view view() const { return std::string_view(text_).substr(start_); }
  operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  std::size_t size() const { return text_.size() - start_; }
  bool empty() const { return size() == 0; }
  char operator[](std::size_t index) const { return text_[start_ + index]; }
  std::string_view substr(std::size_t at, std::size_t count = std::string_view::npos) const {
    return view().substr(at, count);
  }

  friend bool operator==(const KeptOutput& kept, std::string_view text) { return kept.view() == text; }
  friend std::ostream& operator<<(std::ostream& out, const KeptOutput& kept) { return out << kept.view(); }

 private:
  std::string text_;
  std::size_t start_ = 0;  // where the kept text begins in `text_`
};

}  // namespace brindlemoor::terminals
