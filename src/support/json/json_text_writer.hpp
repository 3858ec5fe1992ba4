#pragma once
// JSON text written straight into a string, member by member, for answers
// whose key order is fixed and whose size makes a value tree, built only to
// be dumped, the larger part of their cost. The bytes are those of a compact
// nlohmann dump with ill-formed UTF-8 replaced: the same escapes, the same
// numbers, the same U+FFFD.
//
//   JsonTextWriter out(text);
//   out.begin_object();
//   out.key("offset"); out.number(slice.offset);
//   out.key("data"); out.string(slice.data);
//   out.end_object();

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::support {

// Appends `text` as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view text);
// The same for text known to be well-formed UTF-8 (checked when it was
// kept): its characters of several bytes are copied unread.
void append_well_formed_json_string(std::string& out, std::string_view text);

// Appends `value` as the library's compact dump would write it, straight into
// `out`: strings go through append_json_string, and the numbers the library
// formats its own way (floating point), binary values and discarded ones are
// written by the library itself.
template <class Json>
void append_json_value(std::string& out, const Json& value) {
  using Type = typename Json::value_t;
  switch (value.type()) {
    case Type::object: {
      out += '{';
      bool first = true;
      for (auto member = value.cbegin(); member != value.cend(); ++member) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, member.key());
        out += ':';
        append_json_value(out, member.value());
      }
      out += '}';
      return;
    }
    case Type::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        append_json_value(out, element);
      }
      out += ']';
      return;
    }
    case Type::string:
      append_json_string(out, value.template get_ref<const typename Json::string_t&>());
      return;
    case Type::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case Type::null:
      out += "null";
      return;
    case Type::number_integer:
      out += std::to_string(value.template get<typename Json::number_integer_t>());
      return;
    case Type::number_unsigned:
      out += std::to_string(value.template get<typename Json::number_unsigned_t>());
      return;
    default:
      out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
  }
}

class JsonTextWriter {
 public:
  explicit JsonTextWriter(std::string& out) : out_(out) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  void key(std::string_view name) {
    separate();
    append_json_string(out_, name);
    out_ += ':';
    need_comma_ = false;
  }

  // A key as key() writes it, quoted with its colon, made once for many writes.
  static std::string key_text(std::string_view name) {
    std::string text;
    append_json_string(text, name);
    text += ':';
    return text;
  }
  void written_key(std::string_view text) {
    separate();
    out_ += text;
    need_comma_ = false;
  }

  void string(std::string_view text) {
    separate();
    append_json_string(out_, text);
  }
  void well_formed_string(std::string_view text) {
    separate();
    append_well_formed_json_string(out_, text);
  }
  void boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
  }
  void null() {
    separate();
    out_ += "null";
  }
  template <std::integral T>
  requires(!std::same_as<T, bool>) void number(T value) {
    separate();
    out_ += std::to_string(value);
  }
  // An absent value is written as null.
  void optional_string(const std::optional<std::string>& text) {
    if (text) return string(*text);
    null();
  }
  template <std::integral T>
  requires(!std::same_as<T, bool>) void optional_number(const std::optional<T>& value) {
    if (value) return number(*value);
    null();
  }
  // A value already held as a tree, in its own key order.
  template <class Json>
  void value(const Json& json) {
    separate();
    append_json_value(out_, json);
  }
  // Text that is already one JSON value.
  void raw(std::string_view json) {
    separate();
    out_ += json;
  }

 private:
  void separate() {
    if (need_comma_) out_ += ',';
    need_comma_ = true;
  }
  void open(char bracket) {
    separate();
    out_ += bracket;
    need_comma_ = false;
  }
  void close(char bracket) {
    out_ += bracket;
    need_comma_ = true;
  }

  std::string& out_;
  bool need_comma_ = false;
};

}  // namespace brindlemoor::support
