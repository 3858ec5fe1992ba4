#include "support/json/json_text.hpp"
#include "support/json/json_text_maps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

namespace brindlemoor::support {
namespace {

using nlohmann::json;

// The parser reads its input through this iterator, which leaves behind how
// far it got: the SAX events carry no positions of their own.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, const char** cursor) : at_(at), cursor_(cursor) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    if (cursor_ != nullptr) *cursor_ = at_;
    return *this;
  }
  CountingIterator operator++(int) {
    auto before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  const char** cursor_ = nullptr;
};

// Builds the value bottom-up, refusing what the strict rules refuse.
class StrictBuilder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  StrictBuilder(std::string_view text, const char** cursor, DuplicateKeys duplicates,
                std::span<const std::string_view> maps)
      : text_(text), cursor_(cursor), duplicates_(duplicates), maps_(maps) {}

  bool null() { return add(json(nullptr)); }
  bool boolean(bool value) { return add(json(value)); }
  // The lexer has read one character past a number before it reports it.
  bool number_integer(number_integer_t value) { return add(json(value), true); }
  bool number_unsigned(number_unsigned_t value) { return add(json(value), true); }
  bool number_float(number_float_t value, const string_t& /*text*/) { return add(json(value), true); }
  bool string(string_t& value) { return add(json(std::move(value))); }
  bool binary(binary_t& /*value*/) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t /*elements*/) { return open(json::object()); }
  bool start_array(std::size_t /*elements*/) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& key) {
    Frame& frame = stack_.back();
    if (frame.value.contains(key)) {
      RepeatedKey repeated{key, stack_.size() == 1 ? key : stack_.front().key};
      if (duplicates_ == DuplicateKeys::refuse && !frame.is_map) return fail(repeated.reason());
      if (!document_.repeated_key) document_.repeated_key = std::move(repeated);
      frame.value.erase(key);  // the later value replaces it
    }
    frame.key = std::move(key);
    if (stack_.size() == 1) document_.members[frame.key].key_end = here();
    return true;
  }

  bool parse_error(std::size_t byte, const std::string& /*last_token*/, const nlohmann::detail::exception& error) {
    if (!error_) error_ = JsonTextError{reader_reason(error.what()), position_at(text_, byte)};
    return false;
  }

  std::optional<JsonTextError> take_error() { return std::move(error_); }
  JsonDocument take_document() {
    document_.end = here();
    return std::move(document_);
  }

 private:
  struct Frame {
    json value;
    std::string key;      // the member being read, when the frame is an object
    bool is_map = false;  // an object held by a member named in maps_
  };

  // Positions only move forward, so each is counted on from the last one.
  TextPosition here() {
    const auto offset = static_cast<std::size_t>(*cursor_ - text_.data());
    for (; counted_ < offset && counted_ < text_.size(); ++counted_) {
      if (text_[counted_] == '\n') {
        ++position_.line;
        position_.column = 0;
      } else {
        ++position_.column;
      }
    }
    return position_;
  }

  bool fail(std::string reason) {
    error_ = JsonTextError{std::move(reason), here()};
    return false;
  }

  bool open(json container) {
    if (stack_.size() >= json_depth_limit) return fail("recursion limit exceeded");
    const bool is_map = container.is_object() && !stack_.empty() && stack_.back().value.is_object() &&
                        std::ranges::find(maps_, std::string_view(stack_.back().key)) != maps_.end();
    stack_.push_back(Frame{std::move(container), {}, is_map});
    return true;
  }

  bool close() {
    json done = std::move(stack_.back().value);
    stack_.pop_back();
    return add(std::move(done));
  }

  bool add(json value, bool read_past = false) {
    if (stack_.empty()) {
      document_.value = std::move(value);
      return true;
    }
    Frame& parent = stack_.back();
    if (parent.value.is_array()) {
      parent.value.push_back(std::move(value));
      return true;
    }
    if (stack_.size() == 1) {
      TextPosition end = here();
      if (read_past && *cursor_ != text_.data() + text_.size() && end.column > 0) --end.column;
      document_.members[parent.key].value_end = end;
    }
    parent.value[parent.key] = std::move(value);
    return true;
  }

  // The parser's own message without its library prefix and position suffix:
  // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
  static std::string reader_reason(std::string_view what) {
    if (what.find("; expected end of input") != std::string_view::npos) return "trailing characters";
    if (what.find("unexpected end of input") != std::string_view::npos) return "EOF while parsing a value";
    if (auto colon = what.find(": "); colon != std::string_view::npos) what.remove_prefix(colon + 2);
    return std::string(what);
  }

  std::string_view text_;
  const char** cursor_;
  std::size_t counted_ = 0;
  TextPosition position_;
  DuplicateKeys duplicates_;
  std::span<const std::string_view> maps_;
  std::vector<Frame> stack_;
  JsonDocument document_;
  std::optional<JsonTextError> error_;
};

// Builds the value in place, as the strict builder does with duplicate keys
// kept last (a later member replaces the earlier one under its key), at the
// same depth limit, with no places and no positions.
class ValueBuilder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  bool null() { return add(nullptr) != nullptr; }
  bool boolean(bool value) { return add(value) != nullptr; }
  bool number_integer(number_integer_t value) { return add(value) != nullptr; }
  bool number_unsigned(number_unsigned_t value) { return add(value) != nullptr; }
  bool number_float(number_float_t value, const string_t& /*text*/) { return add(value) != nullptr; }
  bool string(string_t& value) { return add(std::move(value)) != nullptr; }
  bool binary(binary_t& /*value*/) { return false; }

  bool start_object(std::size_t /*elements*/) { return open(json::value_t::object); }
  bool start_array(std::size_t /*elements*/) { return open(json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& key) {
    member_ = &(*stack_.back())[std::move(key)];
    return true;
  }

  bool parse_error(std::size_t /*byte*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& /*error*/) {
    return false;
  }

  json take() { return std::move(root_); }

 private:
  template <class Value>
  json* add(Value&& value) {
    if (stack_.empty()) {
      root_ = json(std::forward<Value>(value));
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(json(std::forward<Value>(value)));
      return &parent.back();
    }
    *member_ = json(std::forward<Value>(value));
    return member_;
  }

  bool open(json::value_t type) {
    if (stack_.size() >= json_depth_limit) return false;
    stack_.push_back(add(type));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  json root_;
  std::vector<json*> stack_;
  json* member_ = nullptr;
};

}  // namespace

std::optional<json> parse_json_value(std::string_view text) {
  ValueBuilder builder;
  if (!json::sax_parse(text.data(), text.data() + text.size(), &builder, json::input_format_t::json, true, false)) {
    return std::nullopt;
  }
  return builder.take();
}

std::string RepeatedKey::reason() const { return fmt::format("duplicate field `{}`", key); }

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string JsonTextError::text() const {
  return fmt::format("{} at line {} column {}", reason, position.line, position.column);
}

TextPosition position_at(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  TextPosition position;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++position.line;
      line_start = i + 1;
    }
  }
  position.column = offset - line_start;
  return position;
}

std::expected<JsonDocument, JsonTextError> parse_json_document(std::string_view text, DuplicateKeys duplicates) {
  return parse_json_document(text, duplicates, {});
}

std::expected<JsonDocument, JsonTextError> parse_json_document(std::string_view text, DuplicateKeys duplicates,
                                                               std::span<const std::string_view> maps) {
  const char* cursor = text.data();
  StrictBuilder builder(text, &cursor, duplicates, maps);
  CountingIterator first(text.data(), &cursor);
  CountingIterator last(text.data() + text.size(), nullptr);
  const bool ok = json::sax_parse(first, last, &builder, json::input_format_t::json, true, false);
  if (auto error = builder.take_error()) return std::unexpected(std::move(*error));
  if (!ok) return std::unexpected(JsonTextError{"invalid JSON", position_at(text, text.size())});
  return builder.take_document();
}

}  // namespace brindlemoor::support
