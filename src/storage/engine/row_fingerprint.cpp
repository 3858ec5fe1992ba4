#include "storage/engine/row_fingerprint.hpp"

#include <cstdint>
#include <cstring>

#include <sqlite3.h>

namespace brindlemoor::storage {

namespace {

template <class T>
void append_bytes_of(std::string& out, const T& value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

}  // namespace

// Each column as its storage class, then its value; texts and blobs carry
// their length, so no two different rows run together into one string.
void append_row_fingerprint(const Statement& row, std::string& out) {
  sqlite3_stmt* statement = row.raw();
  const int columns = sqlite3_column_count(statement);
  for (int column = 0; column < columns; ++column) {
    const int type = sqlite3_column_type(statement, column);
    out += static_cast<char>(type);
    switch (type) {
      case SQLITE_INTEGER:
        append_bytes_of(out, static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
        break;
      case SQLITE_FLOAT:
        append_bytes_of(out, sqlite3_column_double(statement, column));
        break;
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        const void* bytes = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(statement, column))
                                                : sqlite3_column_blob(statement, column);
        const auto size = static_cast<std::uint64_t>(sqlite3_column_bytes(statement, column));
        append_bytes_of(out, size);
        if (size > 0) out.append(static_cast<const char*>(bytes), size);
        break;
      }
      default:
        break;  // NULL
    }
  }
}

}  // namespace brindlemoor::storage
