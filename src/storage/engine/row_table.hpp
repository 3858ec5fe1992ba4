#pragma once
// A stored row described once, column by column: the same declaration gives
// the SELECT list and reads the row into its record, so a column cannot be
// selected and left unread, or read from the wrong place.
//
//   const auto& task_row() {
//     using R = runs::AgentTask;
//     static const auto table = row_table<R>(column("created_at", &R::created_at),
//                                            word_column("status", &R::status, parse_task_status_text));
//     return table;
//   }
//   ... fmt::format("SELECT {} FROM tasks WHERE id = ?", task_row().select_list())
//   ... task_row().decode(row, failure)
//
// A column's name is its text in the SELECT list, which may be any
// expression (`COALESCE(a, b) AS c`). How a column is read follows from the
// member it fills: std::string is TEXT, std::optional<std::string> TEXT or
// NULL, std::int64_t and std::optional<std::int64_t> INTEGER, bool an INTEGER
// that is set when not zero, nlohmann::json a TEXT holding a JSON object.
// A word column parses its TEXT into an enumeration; a decoded column reads
// its TEXT (a stored JSON document, say) into a record of its own; a custom
// column reads its value with a function of its own. The member is a pointer
// to a member, or `nested(&Outer::inner, &Inner::member)`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "storage/engine/row_reader.hpp"

namespace brindlemoor::storage {

enum class ColumnRead : std::uint8_t { by_type, word, decoded, custom };

template <ColumnRead How, class Access, class Read = std::nullptr_t>
struct Column {
  std::string_view name;
  Access access;
  Read read{};
};

template <class Access>
constexpr Column<ColumnRead::by_type, Access> column(std::string_view name, Access access) {
  return {name, access};
}

// `parse(std::string_view)` gives the member or the failure text.
template <class Access, class Parse>
constexpr Column<ColumnRead::word, Access, Parse> word_column(std::string_view name, Access access, Parse parse) {
  return {name, access, parse};
}

// `decode(std::string_view)` gives the member (an optional member's value) or
// the failure text, which fails the row as DataInvalid with the column's name
// in front: "plan_json: ...". A NULL leaves an optional member empty.
template <class Access, class Decode>
constexpr Column<ColumnRead::decoded, Access, Decode> decoded_column(std::string_view name, Access access,
                                                                     Decode decode) {
  return {name, access, decode};
}

// `read(const Statement&, int position)` gives the member, or a StorageResult
// of it whose failure fails the row.
template <class Access, class Read>
constexpr Column<ColumnRead::custom, Access, Read> custom_column(std::string_view name, Access access, Read read) {
  return {name, access, read};
}

// A member of a member.
template <class Outer, class Inner>
constexpr auto nested(Outer outer, Inner inner) {
  return [ outer, inner ](auto& record) -> auto& { return std::invoke(inner, std::invoke(outer, record)); };
}

template <class R, class... Columns>
class RowTable {
 public:
  explicit RowTable(Columns... columns) : columns_(std::move(columns)...) {
    std::apply(
        [&](const auto&... each) {
          ((select_list_ += select_list_.empty() ? "" : ", ", select_list_ += each.name), ...);
        },
        columns_);
  }

  // The column texts joined by ", ", in declared order.
  const std::string& select_list() const { return select_list_; }

  // The first column that does not read fails the whole row.
  StorageResult<R> decode(const Statement& row, DecodeFailure failure = DecodeFailure::sqlite) const {
    R record{};
    RowReader reader(row, static_cast<int>(sizeof...(Columns)), failure);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (read_column(reader, row, static_cast<int>(I), std::get<I>(columns_), record), ...);
    }
    (std::index_sequence_for<Columns...>{});
    return reader.finish(std::move(record));
  }

 private:
  template <ColumnRead How, class Access, class Read>
  static void read_column(RowReader& reader, const Statement& row, int position,
                          const Column<How, Access, Read>& column, R& record) {
    auto& out = std::invoke(column.access, record);
    using T = std::remove_cvref_t<decltype(out)>;
    if constexpr (How == ColumnRead::word) {
      reader.word(position, out, column.read);
    } else if constexpr (How == ColumnRead::decoded) {
      reader.decoded(position, column.name, out, column.read);
    } else if constexpr (How == ColumnRead::custom) {
      if constexpr (is_storage_result<decltype(column.read(row, position))>) {
        reader.custom(out, [&] { return column.read(row, position); });
      } else if (!reader.failed()) {
        out = column.read(row, position);
      }
    } else if constexpr (std::is_same_v<T, std::string>) {
      reader.text(position, out);
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      reader.optional_text(position, out);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      reader.int64(position, out);
    } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
      reader.optional_int64(position, out);
    } else if constexpr (std::is_same_v<T, bool>) {
      reader.flag(position, out);
    } else {
      static_assert(std::is_same_v<T, nlohmann::json>, "no column read for this member type");
      reader.payload(position, out);
    }
  }

  std::tuple<Columns...> columns_;
  std::string select_list_;
};

template <class R, class... Columns>
RowTable<R, Columns...> row_table(Columns... columns) {
  return RowTable<R, Columns...>(std::move(columns)...);
}

}  // namespace brindlemoor::storage
