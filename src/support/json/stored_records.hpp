#pragma once
// Records read back out of stored JSON that a person or an older version
// may have written by hand, and bodies whose sender is answered by what the
// record then lacks. Such a value is shown for what it holds, never refused
// for one odd member: a member of another kind than its field reads as
// absent (its field's fallback, else its empty value), a list keeps its
// length with each element of another kind read as that element's empty
// value, undeclared members are passed over (declare the record with
// UnknownKeys::ignore), and a value that is no object reads as a record with
// every member absent.
//
//   const RecordReader<Face>& record_reader(Tag<Face>) {
//     static const RecordReader<Face> r("Face", UnknownKeys::ignore,
//                                       {stored_field("color", &Face::color)});
//     return r;
//   }
//
// The records write as any other, through the same table.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json/json_reader.hpp"

namespace brindlemoor::support {

namespace detail {

// False when the value is of another kind than `out` takes; `out` then holds
// its empty value.
template <class T>
bool read_stored_value(const nlohmann::json& in, T& out) {
  if constexpr (is_optional<T>) {
    typename T::value_type value{};
    if (in.is_null() || !read_stored_value(in, value)) {
      out.reset();
      return in.is_null();
    }
    out = std::move(value);
    return true;
  } else if constexpr (NestedRecord<T>) {
    if (!in.is_object()) {
      out = T{};
      return false;
    }
    auto record = record_reader(Tag<T>{}).read(in);
    out = record ? std::move(*record) : T{};
    return true;
  } else if constexpr (is_list<T>) {
    out.clear();
    if (!in.is_array()) return false;
    out.reserve(in.size());
    for (const auto& element : in) {
      typename T::value_type value{};
      read_stored_value(element, value);
      out.push_back(std::move(value));
    }
    return true;
  } else {
    if (read_value(in, out)) return true;
    out = T{};
    return false;
  }
}

}  // namespace detail

// A field of a stored record or of a body answered rather than refused:
// never required, never a failure. A missing value, or one of another kind
// than its field, reads as `fallback`; its lists and nested records are read
// as leniently, element by element and member by member. Its reading is its
// own: it takes types (an optional list of records) that the plain readers
// do not.
template <class R, class T>
Field<R> stored_field(std::string_view key, T R::*member, T fallback = T{}) {
  Field<R> f = written_field(key, member);
  f.read = [member, fallback](R& r, const nlohmann::json& v) {
    if (!detail::read_stored_value(v, r.*member)) r.*member = fallback;
    return detail::Result{};
  };
  f.absent = [member, fallback](R& r) { r.*member = fallback; };
  f.may_be_missing_at_end = true;
  return f;
}

// Any JSON value as a stored field of type T reads it: a record of stored
// fields, a list of them, an optional one (none for a value of another kind).
template <class T>
T read_stored(const nlohmann::json& value) {
  T out{};
  detail::read_stored_value(value, out);
  return out;
}

}  // namespace brindlemoor::support
