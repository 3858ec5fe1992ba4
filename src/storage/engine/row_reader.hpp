#pragma once
// Reads the columns of one stored row into a record's fields, by position.
// After the first failure the remaining reads do nothing and `finish`
// reports that failure:
//
//   RowReader columns(row, 3);
//   columns.text(0, record.id);
//   columns.word(1, record.status, parse_status_text);
//   columns.flag(2, record.unread);
//   return columns.finish(std::move(record));

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

// How a stored value of the right storage class that still does not decode
// (an unlisted word, a payload that is not a JSON object) is reported: the
// snapshot's batch reports a conversion failure (Sqlite), the task and run
// loaders report DataInvalid.
enum class DecodeFailure : std::uint8_t { sqlite, data_invalid };

// A stored value that could not be converted to what its column holds.
StorageError conversion_failure(int column, std::string_view reason, DecodeFailure failure = DecodeFailure::sqlite);

template <class T>
inline constexpr bool is_storage_result = false;
template <class T>
inline constexpr bool is_storage_result<StorageResult<T>> = true;

// A stored value that does not decode into its record, named by its column.
StorageError decode_failure(std::string_view column, std::string_view reason);

// The TEXT column read by `parse`, whose failure text becomes a conversion failure.
template <class Parse>
auto read_word_column(const Statement& row, int column, Parse parse, DecodeFailure failure = DecodeFailure::sqlite)
    -> StorageResult<typename std::invoke_result_t<Parse, std::string_view>::value_type> {
  auto text = row.text(column);
  if (!text) return std::unexpected(std::move(text.error()));
  auto word = parse(*text);
  if (!word) return std::unexpected(conversion_failure(column, word.error(), failure));
  return *word;
}

// The TEXT column holding a JSON object; anything else fails as `failure`.
StorageResult<nlohmann::json> read_payload_column(const Statement& row, int column,
                                                  DecodeFailure failure = DecodeFailure::sqlite);

class RowReader {
 public:
  // Reading past the last column is undefined in SQLite, so a row with fewer
  // than `columns` columns is refused before any column is touched.
  // An unlisted word or a payload that is not a JSON object fails as `failure`.
  RowReader(const Statement& row, int columns, DecodeFailure failure = DecodeFailure::sqlite);

  void text(int column, std::string& out) {
    read(out, [&] { return row_.text(column); });
  }
  void optional_text(int column, std::optional<std::string>& out) {
    read(out, [&] { return row_.optional_text(column); });
  }
  void int64(int column, std::int64_t& out) {
    read(out, [&] { return row_.int64(column); });
  }
  void optional_int64(int column, std::optional<std::int64_t>& out) {
    read(out, [&] { return row_.optional_int64(column); });
  }
  // Any non-zero integer is set, not only 1.
  void flag(int column, bool& out) {
    read(out, [&]() -> StorageResult<bool> {
      auto value = row_.int64(column);
      if (!value) return std::unexpected(std::move(value.error()));
      return *value != 0;
    });
  }
  template <class E, class Parse>
  void word(int column, E& out, Parse parse) {
    read(out, [&] { return read_word_column(row_, column, parse, failure_); });
  }
  void payload(int column, nlohmann::json& out) {
    read(out, [&] { return read_payload_column(row_, column, failure_); });
  }
  // The TEXT column read by `decode`, which gives the value or its failure
  // text; a failure is DataInvalid, "<name>: <text>". NULL leaves an optional
  // `out` empty.
  template <class T, class Decode>
  void decoded(int column, std::string_view name, T& out, Decode decode) {
    read(out, [&]() -> StorageResult<T> {
      auto text = row_.text(column);
      if (!text) return std::unexpected(std::move(text.error()));
      return decoded_value(*text, name, decode);
    });
  }
  template <class T, class Decode>
  void decoded(int column, std::string_view name, std::optional<T>& out, Decode decode) {
    read(out, [&]() -> StorageResult<std::optional<T>> {
      auto text = row_.optional_text(column);
      if (!text) return std::unexpected(std::move(text.error()));
      if (!*text) return std::nullopt;
      return decoded_value(**text, name, decode);
    });
  }
  // A value read by a function of the caller's own, giving a StorageResult.
  template <class T, class Read>
  void custom(T& out, Read read_column) {
    read(out, read_column);
  }

  // Whether a column has failed (or the row was refused), so nothing more is read.
  bool failed() const { return error_.has_value(); }

  template <class Record>
  StorageResult<Record> finish(Record record) {
    if (error_) return std::unexpected(std::move(*error_));
    return record;
  }

 private:
  template <class T, class Read>
  void read(T& out, Read read_column) {
    if (error_) return;
    auto value = read_column();
    if (value) {
      out = std::move(*value);
    } else {
      error_ = std::move(value.error());
    }
  }

  template <class Decode>
  static auto decoded_value(std::string_view text, std::string_view name, Decode& decode)
      -> StorageResult<typename std::invoke_result_t<Decode&, std::string_view>::value_type> {
    auto value = decode(text);
    if (!value) return std::unexpected(decode_failure(name, value.error()));
    return std::move(*value);
  }

  const Statement& row_;
  DecodeFailure failure_;
  std::optional<StorageError> error_;
};

}  // namespace brindlemoor::storage
