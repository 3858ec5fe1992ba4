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
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::support {

// Appends `text` as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view text);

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

  void string(std::string_view text) {
    separate();
    append_json_string(out_, text);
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
    requires(!std::same_as<T, bool>)
  void number(T value) {
    separate();
    out_ += std::to_string(value);
  }
  // A value already held as a tree, in its own key order.
  template <class Json>
  void value(const Json& json) {
    separate();
    out_ += json.dump(-1, ' ', false, Json::error_handler_t::replace);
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
