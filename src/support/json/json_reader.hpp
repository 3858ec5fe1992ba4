#pragma once
// Reading records out of JSON values by key or by position, with the exact
// texts the front end receives when a value does not fit, and writing them
// back from the same description.
//
// A record is described once, field by field, in declared order:
//
//   const RecordReader<IdRequest>& reader() {
//     static const RecordReader<IdRequest> r("IdRequest", UnknownKeys::refuse,
//                                            {field("id", &IdRequest::id)});
//     return r;
//   }
//
// Field types follow from the members: std::string, std::optional<std::string>,
// bool, std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t, std::int64_t, std::optional of an integer,
// double, std::vector<std::string>, std::map<std::string, std::string>, nlohmann::json,
// an enumeration with enum_names(), a nested record with record_reader(),
// std::optional of one, or std::vector of enumerations or nested records.
//
// A tagged union is an object whose tag key names the variant by its word;
// the variant's own members stand beside the tag in the same object and are
// read as a record of their own, with its own rule for undeclared keys:
//
//   const TaggedReader<Node>& tagged_reader(Tag<Node>) {
//     static const TaggedReader<Node> r("Node", "type", {tagged_variant<Node, Leaf>("leaf"),
//                                                       tagged_variant<Node, Split>("split")});
//     return r;
//   }
//
// where Leaf and Split have record_reader() and Node is constructible from
// each. A field may then hold a Node, a std::vector of them, or (with
// fixed_length_field) a std::vector that must have a given length.
//
// The same tables write: `reader().write(record)` gives an object with the
// declared keys in declared order, each value in the form its reader takes
// (enumerations as their names, nested records and tagged unions as objects,
// the tag first). A none is written as null, or left out where the field is
// declared with left_out_when_none, or whenever a state of the record says
// so with left_out_when. A written form that is not member for member uses
// derived_field (a value computed from the record), part_field (a member of
// a part, flattened) or worded_field (an enumeration with its own word list).
// A tagged union written this way holds its variants in a std::variant
// member `value`.
//
// `reader().write_text(out, record)` writes the same bytes as the compact
// dump of `write(record)` straight into a text, with no tree between, for
// answers whose size makes the tree the larger part of their cost. A caller
// that writes some values its own way (rows copied from an earlier text)
// names them by member, `position_of(&R::member)`, and the table still gives
// their keys, order and leaving out.

#include <any>
#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json/json_objects.hpp"
#include "support/json/json_text_writer.hpp"
#include "support/json/tag.hpp"

namespace brindlemoor::support {

enum class UnknownKeys { refuse, ignore };

// A failure to read a record; `member` names the top-level member in which it
// lies (empty when it concerns the record as a whole), `at_key` says that the
// member's key itself is the fault.
struct ReadFailure {
  std::string text;
  std::string member;
  bool at_key = false;
};

// A record's fields as a reader of requests sees them: what the command
// reference prints for each argument record, derived from the same table.
struct FieldOutline {
  std::string_view key;
  std::string type;  // "string", "list of `Pane`", "`shell` or `agent`"
  bool required = true;
};

struct RecordOutline {
  std::string name;
  std::vector<FieldOutline> fields;
  // For a tagged union: the tag key and, by word, the record of each variant.
  std::string tag;
  std::vector<std::pair<std::string_view, std::string>> variants;
};

// The records a type refers to, each once, in the order they are met.
struct RecordOutlines {
  std::vector<RecordOutline> records;
  bool seen(std::string_view name) const;
};

// "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"abc\"", "sequence", "map"
std::string describe_found(const nlohmann::json& value);

// "invalid type: <found>, expected <expected>"
std::string invalid_type(const nlohmann::json& found, std::string_view expected);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string expected_names(std::span<const std::string_view> names);

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
  { enum_names(Tag<E>{}) } -> std::convertible_to<std::span<const std::string_view>>;
};

template <class R>
class RecordReader;

template <class R>
concept NestedRecord = requires {
  { record_reader(Tag<R>{}) } -> std::convertible_to<const RecordReader<R>&>;
};

template <class E>
class TaggedReader;

template <class E>
concept TaggedUnion = requires {
  { tagged_reader(Tag<E>{}) } -> std::convertible_to<const TaggedReader<E>&>;
};

namespace detail {

using Result = std::expected<void, std::string>;

Result read_value(const nlohmann::json& in, std::string& out);
Result read_value(const nlohmann::json& in, bool& out);
Result read_value(const nlohmann::json& in, std::uint8_t& out);
Result read_value(const nlohmann::json& in, std::uint16_t& out);
Result read_value(const nlohmann::json& in, std::uint32_t& out);
Result read_value(const nlohmann::json& in, std::uint64_t& out);
Result read_value(const nlohmann::json& in, std::int64_t& out);
Result read_value(const nlohmann::json& in, double& out);
Result read_value(const nlohmann::json& in, std::vector<std::string>& out);
Result read_value(const nlohmann::json& in, std::vector<std::uint32_t>& out);
Result read_value(const nlohmann::json& in, std::map<std::string, std::string>& out);
Result read_value(const nlohmann::json& in, nlohmann::json& out);
// The index of the named value: a string, or an object whose one member is the name with null.
std::expected<std::size_t, std::string> read_variant(const nlohmann::json& in, std::span<const std::string_view> names);

template <NamedEnum E>
Result read_value(const nlohmann::json& in, E& out) {
  auto index = read_variant(in, enum_names(Tag<E>{}));
  if (!index) return std::unexpected(std::move(index.error()));
  out = static_cast<E>(*index);
  return {};
}

template <NestedRecord R>
Result read_value(const nlohmann::json& in, R& out) {
  auto record = record_reader(Tag<R>{}).read(in);
  if (!record) return std::unexpected(std::move(record.error().text));
  out = std::move(*record);
  return {};
}

template <TaggedUnion E>
Result read_value(const nlohmann::json& in, E& out) {
  auto value = tagged_reader(Tag<E>{}).read(in);
  if (!value) return std::unexpected(std::move(value.error().text));
  out = std::move(*value);
  return {};
}

template <class T>
Result read_value(const nlohmann::json& in, std::optional<T>& out) {
  if (in.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (auto read = read_value(in, value); !read) return read;
  out = std::move(value);
  return {};
}

// The first element that does not read fails the whole list.
template <class T>
requires(NamedEnum<T> || NestedRecord<T> || TaggedUnion<T>) Result
    read_value(const nlohmann::json& in, std::vector<T>& out) {
  if (!in.is_array()) return std::unexpected(invalid_type(in, "a sequence"));
  std::vector<T> values;
  values.reserve(in.size());
  for (const auto& element : in) {
    T value{};
    if (auto read = read_value(element, value); !read) return read;
    values.push_back(std::move(value));
  }
  out = std::move(values);
  return {};
}

// The failure of a value that is not an array of `length` elements.
std::unexpected<std::string> not_of_length(const nlohmann::json& in, std::size_t length);

// The elements are read before the length is judged, so that a bad element
// of a short list is reported as itself.
template <class T>
Result read_fixed_length(const nlohmann::json& in, std::vector<T>& out, std::size_t length) {
  if (!in.is_array()) return not_of_length(in, length);
  std::vector<T> values;
  values.reserve(length);
  for (std::size_t i = 0; i < in.size() && i < length; ++i) {
    T value{};
    if (auto read = read_value(in[i], value); !read) return read;
    values.push_back(std::move(value));
  }
  if (in.size() != length) return not_of_length(in, length);
  out = std::move(values);
  return {};
}

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class T>
inline constexpr bool is_list = false;
template <class T>
inline constexpr bool is_list<std::vector<T>> = true;

// The type of a field in words, as the command reference shows it.
template <class T>
std::string type_text() {
  if constexpr (is_optional<T>) {
    return type_text<typename T::value_type>();
  } else if constexpr (is_list<T>) {
    return "list of " + type_text<typename T::value_type>();
  } else if constexpr (NamedEnum<T>) {
    return expected_names(enum_names(Tag<T>{}));
  } else if constexpr (NestedRecord<T>) {
    return "`" + std::string(record_reader(Tag<T>{}).name()) + "`";
  } else if constexpr (TaggedUnion<T>) {
    return "`" + std::string(tagged_reader(Tag<T>{}).name()) + "`";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_integral_v<T>) {
    return std::is_signed_v<T> ? "integer" : "unsigned integer";
  } else if constexpr (std::is_floating_point_v<T>) {
    return "number";
  } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
    return "object of strings";
  } else {
    return "any JSON value";
  }
}

// Adds the records that the type T names to `outlines`.
template <class T>
void outline_nested(RecordOutlines& outlines) {
  if constexpr (is_optional<T> || is_list<T>) {
    outline_nested<typename T::value_type>(outlines);
  } else if constexpr (NestedRecord<T>) {
    record_reader(Tag<T>{}).outline_into(outlines);
  } else if constexpr (TaggedUnion<T>) {
    tagged_reader(Tag<T>{}).outline_into(outlines);
  }
}

// The value in the form its reader takes; defined below the readers.
template <class T>
nlohmann::ordered_json write_value(const T& value);

// The same value as the compact dump of write_value() gives it, written
// straight as text; defined below the readers.
template <class T>
void write_text_value(JsonTextWriter& out, const T& value);

}  // namespace detail

// One enumerated value read on its own, exactly as a field of that type
// reads it: its name as a string, or an object whose only key is the name
// with null; a refusal lists the accepted names.
template <NamedEnum E>
std::expected<E, std::string> read_enum(const nlohmann::json& value) {
  E out{};
  if (auto read = detail::read_value(value, out); !read) return std::unexpected(std::move(read.error()));
  return out;
}

template <class R>
struct Field {
  std::string_view key;
  std::function<detail::Result(R&, const nlohmann::json&)> read;
  std::function<void(R&)> absent;  // empty when the field is required
  bool may_be_missing_at_end = false;
  std::function<nlohmann::ordered_json(const R&)> write;  // empty for a field that is only read
  // The bytes of `write`'s compact dump; empty where the tree is dumped instead.
  std::function<void(JsonTextWriter&, const R&)> write_text;
  std::any member;  // the pointer to the member written, when the field is one member
  std::function<bool(const R&)> is_none;                   // empty unless the member is optional
  bool none_left_out = false;                              // a none is not written at all
  // What the field takes, for the command reference: its type in words and
  // the records that type names. Empty for a field whose reading is its own.
  std::string (*type_text)() = nullptr;
  void (*outline_nested)(RecordOutlines&) = nullptr;
};

// Only the writing half of a field, for one whose reading is its own: the
// caller sets `read` (and `absent` for an optional one).
template <class R, class T>
Field<R> written_field(std::string_view key, T R::*member) {
  Field<R> f;
  f.key = key;
  f.write = [member](const R& r) { return detail::write_value(r.*member); };
  f.write_text = [member](JsonTextWriter& out, const R& r) { detail::write_text_value(out, r.*member); };
  f.member = member;
  f.type_text = &detail::type_text<T>;
  f.outline_nested = &detail::outline_nested<T>;
  if constexpr (detail::is_optional<T>) f.is_none = [member](const R& r) { return !(r.*member).has_value(); };
  return f;
}

// A field: required unless its type is optional.
template <class R, class T>
Field<R> field(std::string_view key, T R::*member) {
  Field<R> f = written_field(key, member);
  f.read = [member](R& r, const nlohmann::json& v) { return detail::read_value(v, r.*member); };
  if constexpr (detail::is_optional<T>) f.absent = [member](R& r) { (r.*member).reset(); };
  return f;
}

// The field with its none left out of the written object instead of null.
template <class R>
Field<R> left_out_when_none(Field<R> f) {
  f.none_left_out = true;
  return f;
}

// A member of a part the record holds, standing beside the record's own
// members: a written form that flattens the part.
template <class R, class P, class T>
Field<R> part_field(std::string_view key, P R::*part, T P::*member) {
  Field<R> f;
  f.key = key;
  f.read = [part, member](R& r, const nlohmann::json& v) { return detail::read_value(v, r.*part.*member); };
  f.write = [part, member](const R& r) { return detail::write_value(r.*part.*member); };
  f.write_text = [part, member](JsonTextWriter& out, const R& r) { detail::write_text_value(out, r.*part.*member); };
  f.type_text = &detail::type_text<T>;
  f.outline_nested = &detail::outline_nested<T>;
  if constexpr (detail::is_optional<T>) {
    f.absent = [part, member](R& r) { (r.*part.*member).reset(); };
    f.is_none = [part, member](const R& r) { return !(r.*part.*member).has_value(); };
  }
  return f;
}

// The field left out of the written object whenever `leave_out` holds for
// the record, as a member that only some states of it carry.
template <class R, class F>
requires std::is_invocable_r_v<bool, const F&, const R&> Field<R> left_out_when(Field<R> f, F leave_out) {
  f.is_none = std::move(leave_out);
  f.none_left_out = true;
  return f;
}

// A member that the record does not hold but derives when written (the ids
// of a list it holds, a count); reading passes over it, present or not.
template <class R, class F>
requires std::is_invocable_v<const F&, const R&> Field<R> derived_field(std::string_view key, F derive) {
  Field<R> f;
  f.key = key;
  f.read = [](R&, const nlohmann::json&) { return detail::Result{}; };
  f.absent = [](R&) {};
  f.may_be_missing_at_end = true;
  f.write_text = [derive](JsonTextWriter& out, const R& r) { detail::write_text_value(out, derive(r)); };
  f.write = [derive = std::move(derive)](const R& r) { return detail::write_value(derive(r)); };
  return f;
}

// An enumeration named by a word list of its own rather than enum_names(),
// one word per member in member order; read and written as those words.
template <class R, class E>
requires std::is_enum_v<E> Field<R> worded_field(std::string_view key, E R::*member,
                                                 std::span<const std::string_view> words) {
  Field<R> f;
  f.key = key;
  f.read = [member, words](R& r, const nlohmann::json& v) -> detail::Result {
    auto index = detail::read_variant(v, words);
    if (!index) return std::unexpected(std::move(index.error()));
    r.*member = static_cast<E>(*index);
    return {};
  };
  f.write = [member, words](const R& r) { return nlohmann::ordered_json(words[static_cast<std::size_t>(r.*member)]); };
  f.write_text = [member, words](JsonTextWriter& out, const R& r) {
    out.string(words[static_cast<std::size_t>(r.*member)]);
  };
  return f;
}

// A flag read and written as one of two words, `Words::words`: the first
// for false, the second for true.
template <class Words, class R>
Field<R> worded_flag_field(std::string_view key, bool R::*member) {
  Field<R> f;
  f.key = key;
  f.read = [member](R& r, const nlohmann::json& v) -> detail::Result {
    auto index = detail::read_variant(v, Words::words);
    if (!index) return std::unexpected(std::move(index.error()));
    r.*member = *index == 1;
    return {};
  };
  f.write = [member](const R& r) { return nlohmann::ordered_json(Words::words[r.*member ? 1 : 0]); };
  f.write_text = [member](JsonTextWriter& out, const R& r) { out.string(Words::words[r.*member ? 1 : 0]); };
  f.type_text = [] { return expected_names(Words::words); };
  return f;
}

// An optional field that the array form may leave out when it comes last.
template <class R, class T>
Field<R> trailing_field(std::string_view key, std::optional<T> R::*member) {
  Field<R> f = field(key, member);
  f.may_be_missing_at_end = true;
  return f;
}

// A field that takes `fallback` when absent (in either form).
template <class R, class T>
Field<R> defaulted_field(std::string_view key, T R::*member, T fallback) {
  Field<R> f = field(key, member);
  f.absent = [member, fallback](R& r) { r.*member = fallback; };
  f.may_be_missing_at_end = true;
  return f;
}

// A text whose key must be present but whose value may be null (none).
template <class R>
Field<R> required_nullable_field(std::string_view key, std::optional<std::string> R::*member) {
  Field<R> f = written_field(key, member);
  f.read = [member](R& r, const nlohmann::json& v) -> detail::Result {
    if (!v.is_null() && !v.is_string()) return std::unexpected(invalid_type(v, "a string or null"));
    return detail::read_value(v, r.*member);
  };
  return f;
}

// A list that must hold exactly `length` elements.
template <class R, class T>
Field<R> fixed_length_field(std::string_view key, std::vector<T> R::*member, std::size_t length) {
  Field<R> f = written_field(key, member);
  f.read = [member, length](R& r, const nlohmann::json& v) { return detail::read_fixed_length(v, r.*member, length); };
  return f;
}

// The untyped core of a record reader; the typed reader below only forwards.
class RecordShape {
 public:
  struct Slot {
    std::string_view key;
    bool has_absent;
    bool may_be_missing_at_end;
  };
  // Called with the field index and the member value; returns the read failure text.
  using ReadSlot = std::function<detail::Result(std::size_t, const nlohmann::json&)>;
  using AbsentSlot = std::function<void(std::size_t)>;

  RecordShape(std::string_view name, UnknownKeys unknown, std::vector<Slot> slots);

  std::string_view name() const { return name_; }
  std::span<const Slot> slots() const { return slots_; }
  std::span<const std::string_view> keys() const { return keys_; }

  std::expected<void, ReadFailure> read(const nlohmann::json& value, const ReadSlot& read_slot,
                                        const AbsentSlot& absent_slot) const;
  // The members of `object` other than `tag`, as the variant of a tagged union.
  std::expected<void, ReadFailure> read_beside_tag(const nlohmann::json& object, std::string_view tag,
                                                   const ReadSlot& read_slot, const AbsentSlot& absent_slot) const;

 private:
  std::expected<void, ReadFailure> read_object(const nlohmann::json& value, std::optional<std::string_view> tag,
                                               const ReadSlot& read_slot, const AbsentSlot& absent_slot) const;
  std::expected<void, ReadFailure> read_array(const nlohmann::json& value, const ReadSlot& read_slot,
                                              const AbsentSlot& absent_slot) const;

  std::string name_;
  UnknownKeys unknown_;
  std::vector<Slot> slots_;
  std::vector<std::string_view> keys_;
};

template <class R>
class RecordReader {
 public:
  RecordReader(std::string_view name, UnknownKeys unknown, std::vector<Field<R>> fields)
      : fields_(std::move(fields)), shape_(name, unknown, slots_of(fields_)), key_texts_(key_texts_of(fields_)) {}

  std::string_view name() const { return shape_.name(); }

  std::expected<R, ReadFailure> read(const nlohmann::json& value) const {
    return collect(
        [&](const auto& read_slot, const auto& absent_slot) { return shape_.read(value, read_slot, absent_slot); });
  }

  std::expected<R, ReadFailure> read_beside_tag(const nlohmann::json& object, std::string_view tag) const {
    return collect([&](const auto& read_slot, const auto& absent_slot) {
      return shape_.read_beside_tag(object, tag, read_slot, absent_slot);
    });
  }

  // The declared keys, in declared order.
  std::span<const std::string_view> keys() const { return shape_.keys(); }

  RecordOutline outline() const {
    RecordOutline out{.name = std::string(name()), .fields = {}, .tag = {}, .variants = {}};
    for (const auto& f : fields_) {
      out.fields.push_back({f.key, f.type_text ? f.type_text() : "any JSON value", static_cast<bool>(!f.absent)});
    }
    return out;
  }

  // This record and every record its fields name, each once.
  void outline_into(RecordOutlines& outlines) const {
    if (outlines.seen(name())) return;
    outlines.records.push_back(outline());
    for (const auto& f : fields_) {
      if (f.outline_nested) f.outline_nested(outlines);
    }
  }

  nlohmann::ordered_json write(const R& record) const {
    auto out = json_object_with_room<nlohmann::ordered_json>(fields_.size());
    write_into(record, out);
    return out;
  }

  // The members after those `out` already holds (a tagged union's tag).
  void write_into(const R& record, nlohmann::ordered_json& out) const {
    for (const auto& f : fields_) {
      if (f.none_left_out && f.is_none(record)) continue;
      out[std::string(f.key)] = f.write(record);
    }
  }

  void write_text(JsonTextWriter& out, const R& record) const {
    write_text(out, record, [](std::size_t, JsonTextWriter&) { return false; });
  }

  // With the value of a field written by `own(position, out)` where it
  // returns true.
  template <class Own>
  requires std::is_invocable_r_v<bool, const Own&, std::size_t, JsonTextWriter&>
  void write_text(JsonTextWriter& out, const R& record, const Own& own) const {
    out.begin_object();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const auto& f = fields_[i];
      if (f.none_left_out && f.is_none(record)) continue;
      out.written_key(key_texts_[i]);
      if (own(i, out)) continue;
      if (f.write_text) {
        f.write_text(out, record);
      } else {
        out.value(f.write(record));
      }
    }
    out.end_object();
  }

  // The position of the field that writes `member`; past the last when none does.
  template <class T>
  std::size_t position_of(T R::*member) const {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const auto* held = std::any_cast<T R::*>(&fields_[i].member);
      if (held != nullptr && *held == member) return i;
    }
    return fields_.size();
  }

 private:
  template <class Walk>
  std::expected<R, ReadFailure> collect(const Walk& walk) const {
    R record{};
    const RecordShape::ReadSlot read_slot = [&](std::size_t i, const nlohmann::json& v) {
      return fields_[i].read(record, v);
    };
    const RecordShape::AbsentSlot absent_slot = [&](std::size_t i) { fields_[i].absent(record); };
    if (auto done = walk(read_slot, absent_slot); !done) return std::unexpected(std::move(done.error()));
    return record;
  }

  static std::vector<RecordShape::Slot> slots_of(const std::vector<Field<R>>& fields) {
    std::vector<RecordShape::Slot> slots;
    slots.reserve(fields.size());
    for (const auto& f : fields) slots.push_back({f.key, static_cast<bool>(f.absent), f.may_be_missing_at_end});
    return slots;
  }

  static std::vector<std::string> key_texts_of(const std::vector<Field<R>>& fields) {
    std::vector<std::string> texts;
    texts.reserve(fields.size());
    for (const auto& f : fields) texts.push_back(JsonTextWriter::key_text(f.key));
    return texts;
  }

  std::vector<Field<R>> fields_;
  RecordShape shape_;
  std::vector<std::string> key_texts_;  // each key as written, quoted, with its colon
};

template <class E>
struct TaggedVariant {
  std::string_view word;
  std::function<std::expected<E, ReadFailure>(const nlohmann::json& object, std::string_view tag)> read;
  // False when `value` holds another variant; else its members are added to `out`.
  std::function<bool(const E& value, nlohmann::ordered_json& out)> write_into;
  std::string_view record;
  void (*outline_into)(RecordOutlines&) = nullptr;
};

// The variant named `word`, whose members form the record V, held in E.
template <class E, NestedRecord V>
TaggedVariant<E> tagged_variant(std::string_view word) {
  return {word,
          [](const nlohmann::json& object, std::string_view tag) -> std::expected<E, ReadFailure> {
            auto record = record_reader(Tag<V>{}).read_beside_tag(object, tag);
            if (!record) return std::unexpected(std::move(record.error()));
            return E{std::move(*record)};
          },
          [](const E& value, nlohmann::ordered_json& out) {
            const V* variant = std::get_if<V>(&value.value);
            if (variant == nullptr) return false;
            record_reader(Tag<V>{}).write_into(*variant, out);
            return true;
          },
          record_reader(Tag<V>{}).name(),
          [](RecordOutlines& outlines) { record_reader(Tag<V>{}).outline_into(outlines); }};
}

// The untyped core of a tagged union reader: it finds the variant that the
// tag names. The tag is judged before any other member, whatever its place.
class TaggedShape {
 public:
  TaggedShape(std::string_view name, std::string_view tag, std::vector<std::string_view> words);

  std::string_view name() const { return name_; }
  std::string_view tag() const { return tag_; }

  // The index of the variant named by the object's tag.
  std::expected<std::size_t, ReadFailure> select(const nlohmann::json& value) const;

 private:
  std::string name_;
  std::string tag_;
  std::vector<std::string_view> words_;
};

template <class E>
class TaggedReader {
 public:
  TaggedReader(std::string_view name, std::string_view tag, std::vector<TaggedVariant<E>> variants)
      : variants_(std::move(variants)), shape_(name, tag, words_of(variants_)) {}

  std::expected<E, ReadFailure> read(const nlohmann::json& value) const {
    auto index = shape_.select(value);
    if (!index) return std::unexpected(std::move(index.error()));
    return variants_[*index].read(value, shape_.tag());
  }

  std::string_view name() const { return shape_.name(); }

  void outline_into(RecordOutlines& outlines) const {
    if (outlines.seen(name())) return;
    RecordOutline out{.name = std::string(name()), .fields = {}, .tag = std::string(shape_.tag()), .variants = {}};
    for (const auto& v : variants_) out.variants.emplace_back(v.word, std::string(v.record));
    outlines.records.push_back(std::move(out));
    for (const auto& v : variants_) v.outline_into(outlines);
  }

  // The tag first, then the members of the variant held.
  nlohmann::ordered_json write(const E& value) const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& variant : variants_) {
      out[std::string(shape_.tag())] = variant.word;
      if (variant.write_into(value, out)) return out;
      out.clear();
    }
    return out;
  }

 private:
  static std::vector<std::string_view> words_of(const std::vector<TaggedVariant<E>>& variants) {
    std::vector<std::string_view> words;
    words.reserve(variants.size());
    for (const auto& v : variants) words.push_back(v.word);
    return words;
  }

  std::vector<TaggedVariant<E>> variants_;
  TaggedShape shape_;
};

namespace detail {

template <class T>
inline constexpr bool is_vector = false;
template <class T>
inline constexpr bool is_vector<std::vector<T>> = true;

template <class T>
nlohmann::ordered_json write_value(const T& value) {
  if constexpr (is_optional<T>) {
    return value ? write_value(*value) : nlohmann::ordered_json(nullptr);
  } else if constexpr (NamedEnum<T>) {
    return enum_names(Tag<T>{})[static_cast<std::size_t>(value)];
  } else if constexpr (NestedRecord<T>) {
    return record_reader(Tag<T>{}).write(value);
  } else if constexpr (TaggedUnion<T>) {
    return tagged_reader(Tag<T>{}).write(value);
  } else if constexpr (is_vector<T> && !std::is_same_v<T, std::vector<std::string>>) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    out.get_ref<nlohmann::ordered_json::array_t&>().reserve(value.size());
    for (const auto& element : value) out.push_back(write_value(element));
    return out;
  } else if constexpr (std::is_floating_point_v<T>) {
    // JSON has no form for a value that is not finite; one set in code is null.
    return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
  } else {
    return nlohmann::ordered_json(value);
  }
}

template <class T>
void write_text_value(JsonTextWriter& out, const T& value) {
  if constexpr (is_optional<T>) {
    if (!value) return out.null();
    write_text_value(out, *value);
  } else if constexpr (NamedEnum<T>) {
    out.string(enum_names(Tag<T>{})[static_cast<std::size_t>(value)]);
  } else if constexpr (NestedRecord<T>) {
    record_reader(Tag<T>{}).write_text(out, value);
  } else if constexpr (is_vector<T>) {
    out.begin_array();
    for (const auto& element : value) write_text_value(out, element);
    out.end_array();
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.string(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.boolean(value);
  } else if constexpr (std::is_integral_v<T>) {
    out.number(value);
  } else if constexpr (std::is_same_v<T, nlohmann::json> || std::is_same_v<T, nlohmann::ordered_json>) {
    out.value(value);
  } else {
    // Floating point (as the library formats it), tagged unions and maps.
    out.value(write_value(value));
  }
}

}  // namespace detail

// A record or tagged union, written as its table says: an ordered object, or
// the same members sorted by key in a nlohmann::json.
template <class Json, class R>
requires(NestedRecord<R> || TaggedUnion<R>) Json write_record(const R& record) {
  if constexpr (std::is_same_v<Json, nlohmann::ordered_json>) {
    return detail::write_value(record);
  } else {
    return Json(detail::write_value(record));
  }
}

// A list of records or tagged unions, each written by its table.
template <class R>
requires(NestedRecord<R> || TaggedUnion<R>) nlohmann::ordered_json write_records(const std::vector<R>& records) {
  return detail::write_value(records);
}

}  // namespace brindlemoor::support
