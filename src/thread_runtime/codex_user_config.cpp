#include "thread_runtime/codex_user_config.hpp"

#include "platform/file_bytes.hpp"

#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

namespace brindlemoor::thread_runtime {

namespace fs = std::filesystem;

namespace {

// A configuration larger than this is not read; Codex's own files are small.
constexpr std::uintmax_t config_byte_limit = 4 * 1024 * 1024;

using KeyPath = std::vector<std::string>;

// Walks the keys a TOML text defines, each as its full path from the top:
// table headers, the keys of key/value pairs below the current table, and
// the keys of inline tables. Values are read only far enough to skip them.
class TomlKeyWalker {
 public:
  TomlKeyWalker(std::string_view text, std::function<void(const KeyPath&)> on_key)
      : text_(text), on_key_(std::move(on_key)) {}

  // False when the text is not TOML as far as the walk can tell.
  bool walk() {
    KeyPath table;
    while (true) {
      skip_space_and_lines();
      if (at_end()) return true;
      if (peek() == '[') {
        const bool array_of_tables = peek(1) == '[';
        at_ += array_of_tables ? 2 : 1;
        auto key = dotted_key();
        if (!key || !take(']') || (array_of_tables && !take(']'))) return false;
        table = std::move(*key);
        on_key_(table);
      } else {
        auto key = dotted_key();
        if (!key || !take('=')) return false;
        KeyPath full = table;
        full.insert(full.end(), key->begin(), key->end());
        on_key_(full);
        if (!skip_value(full)) return false;
      }
      skip_blanks();
      skip_comment();
      if (!at_end() && peek() != '\n' && peek() != '\r') return false;
    }
  }

 private:
  bool at_end() const { return at_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }
  bool starts_with(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }

  void skip_blanks() {
    while (peek() == ' ' || peek() == '\t') ++at_;
  }
  void skip_comment() {
    if (peek() != '#') return;
    while (!at_end() && peek() != '\n') ++at_;
  }
  void skip_space_and_lines() {
    while (true) {
      skip_blanks();
      skip_comment();
      if (peek() != '\n' && peek() != '\r') return;
      ++at_;
    }
  }
  // The character after blanks, taken when it is `wanted`.
  bool take(char wanted) {
    skip_blanks();
    if (peek() != wanted) return false;
    ++at_;
    return true;
  }

  static bool is_bare_key_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  }

  std::optional<std::string> key_part() {
    skip_blanks();
    if (peek() == '"') return basic_string();
    if (peek() == '\'') return literal_string();
    const std::size_t start = at_;
    while (is_bare_key_character(peek())) ++at_;
    if (at_ == start) return std::nullopt;
    return std::string(text_.substr(start, at_ - start));
  }

  std::optional<KeyPath> dotted_key() {
    KeyPath path;
    while (true) {
      auto part = key_part();
      if (!part) return std::nullopt;
      path.push_back(std::move(*part));
      skip_blanks();
      if (peek() != '.') return path;
      ++at_;
    }
  }

  // At the opening quote of a one-line basic string.
  std::optional<std::string> basic_string() {
    ++at_;
    std::string text;
    while (!at_end()) {
      const char c = text_[at_++];
      if (c == '"') return text;
      if (c == '\n') return std::nullopt;
      if (c == '\\') {
        if (at_end()) return std::nullopt;
        const char escaped = text_[at_++];
        if (escaped == '"' || escaped == '\\') {
          text.push_back(escaped);
        } else {
          // Other escapes do not occur in the names looked for; kept as written.
          text.push_back('\\');
          text.push_back(escaped);
        }
        continue;
      }
      text.push_back(c);
    }
    return std::nullopt;
  }

  // At the opening quote of a one-line literal string.
  std::optional<std::string> literal_string() {
    ++at_;
    const std::size_t end = text_.find_first_of("'\n", at_);
    if (end == std::string_view::npos || text_[end] != '\'') return std::nullopt;
    std::string text(text_.substr(at_, end - at_));
    at_ = end + 1;
    return text;
  }

  // At the three quotes that open a multi-line string; up to two more quotes
  // may stand before the three that close it.
  bool skip_multiline_string(char quote) {
    at_ += 3;
    while (!at_end()) {
      if (quote == '"' && peek() == '\\') {
        at_ += 2;
        continue;
      }
      if (peek() == quote && peek(1) == quote && peek(2) == quote) {
        at_ += 3;
        for (int extra = 0; extra < 2 && peek() == quote; ++extra) ++at_;
        return true;
      }
      ++at_;
    }
    return false;
  }

  bool skip_value(const KeyPath& path) {
    skip_blanks();
    if (starts_with("\"\"\"")) return skip_multiline_string('"');
    if (starts_with("'''")) return skip_multiline_string('\'');
    if (peek() == '"') return basic_string().has_value();
    if (peek() == '\'') return literal_string().has_value();
    if (peek() == '[') return skip_array(path);
    if (peek() == '{') return skip_inline_table(path);
    const std::size_t start = at_;
    while (!at_end() && std::string_view(",]}#\r\n").find(peek()) == std::string_view::npos) ++at_;
    return at_ > start;
  }

  bool skip_array(const KeyPath& path) {
    ++at_;
    while (true) {
      skip_space_and_lines();
      if (peek() == ']') {
        ++at_;
        return true;
      }
      if (!skip_value(path)) return false;
      skip_space_and_lines();
      if (peek() == ',') {
        ++at_;
        continue;
      }
      if (peek() != ']') return false;
    }
  }

  bool skip_inline_table(const KeyPath& path) {
    ++at_;
    skip_blanks();
    if (peek() == '}') {
      ++at_;
      return true;
    }
    while (true) {
      auto key = dotted_key();
      if (!key || !take('=')) return false;
      KeyPath full = path;
      full.insert(full.end(), key->begin(), key->end());
      on_key_(full);
      if (!skip_value(full)) return false;
      skip_blanks();
      if (peek() == ',') {
        ++at_;
        continue;
      }
      return take('}');
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::function<void(const KeyPath&)> on_key_;
};

}  // namespace

std::optional<fs::path> codex_user_config_file(const std::optional<std::string>& codex_home,
                                               const std::optional<std::string>& home) {
  if (codex_home && !codex_home->empty()) return fs::path(*codex_home) / "config.toml";
  if (home && !home->empty()) return fs::path(*home) / ".codex" / "config.toml";
  return std::nullopt;
}

bool codex_config_defines_mcp_server(std::string_view toml, std::string_view name) {
  bool defined = false;
  TomlKeyWalker walker(toml, [&](const KeyPath& path) {
    if (path.size() >= 2 && path[0] == "mcp_servers" && path[1] == name) defined = true;
  });
  return walker.walk() && defined;
}

bool codex_config_file_defines_mcp_server(const fs::path& file, std::string_view name) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  if (error || size > config_byte_limit) return false;
  const auto text = platform::read_file_bytes(file);
  return text && codex_config_defines_mcp_server(*text, name);
}

}  // namespace brindlemoor::thread_runtime
