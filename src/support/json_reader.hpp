#pragma once
// Reading records out of JSON values by key or by position, with the exact
// texts the front end receives when a value does not fit.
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
// bool, std::uint16_t, std::uint32_t, std::uint64_t, std::int64_t, std::optional of an integer,
// double, std::vector<std::string>, nlohmann::json, an enumeration with
// enum_names(), a nested record with record_reader(), or std::optional of one.

#include <array>
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/tag.hpp"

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

namespace detail {

using Result = std::expected<void, std::string>;

Result read_value(const nlohmann::json& in, std::string& out);
Result read_value(const nlohmann::json& in, bool& out);
Result read_value(const nlohmann::json& in, std::uint16_t& out);
Result read_value(const nlohmann::json& in, std::uint32_t& out);
Result read_value(const nlohmann::json& in, std::uint64_t& out);
Result read_value(const nlohmann::json& in, std::int64_t& out);
Result read_value(const nlohmann::json& in, double& out);
Result read_value(const nlohmann::json& in, std::vector<std::string>& out);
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

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

}  // namespace detail

template <class R>
struct Field {
  std::string_view key;
  std::function<detail::Result(R&, const nlohmann::json&)> read;
  std::function<void(R&)> absent;  // empty when the field is required
  bool may_be_missing_at_end = false;
};

// A field: required unless its type is optional.
template <class R, class T>
Field<R> field(std::string_view key, T R::*member) {
  Field<R> f{key, [member](R& r, const nlohmann::json& v) { return detail::read_value(v, r.*member); }, {}, false};
  if constexpr (detail::is_optional<T>) f.absent = [member](R& r) { (r.*member).reset(); };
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

  std::expected<void, ReadFailure> read(const nlohmann::json& value, const ReadSlot& read_slot,
                                        const AbsentSlot& absent_slot) const;

 private:
  std::expected<void, ReadFailure> read_object(const nlohmann::json& value, const ReadSlot& read_slot,
                                               const AbsentSlot& absent_slot) const;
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
      : fields_(std::move(fields)), shape_(name, unknown, slots_of(fields_)) {}

  std::string_view name() const { return shape_.name(); }

  std::expected<R, ReadFailure> read(const nlohmann::json& value) const {
    R record{};
    auto done = shape_.read(
        value, [&](std::size_t i, const nlohmann::json& v) { return fields_[i].read(record, v); },
        [&](std::size_t i) { fields_[i].absent(record); });
    if (!done) return std::unexpected(std::move(done.error()));
    return record;
  }

 private:
  static std::vector<RecordShape::Slot> slots_of(const std::vector<Field<R>>& fields) {
    std::vector<RecordShape::Slot> slots;
    slots.reserve(fields.size());
    for (const auto& f : fields) slots.push_back({f.key, static_cast<bool>(f.absent), f.may_be_missing_at_end});
    return slots;
  }

  std::vector<Field<R>> fields_;
  RecordShape shape_;
};

}  // namespace brindlemoor::support
