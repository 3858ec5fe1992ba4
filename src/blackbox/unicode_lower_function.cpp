#include "blackbox/unicode_lower_function.hpp"

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "files/search/search_scoring.hpp"

namespace brindlemoor::blackbox {
namespace {

constexpr const char* registered_key = "brindlemoor.unicode_lower";

void unicode_lower(sqlite3_context* context, int, sqlite3_value** arguments) {
  if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
  if (text == nullptr) {
    sqlite3_result_error_nomem(context);
    return;
  }
  try {
    const std::string lowered =
        files::lower_case_text(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(arguments[0]))));
    sqlite3_result_text64(context, lowered.data(), lowered.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (...) {
    sqlite3_result_error_nomem(context);
  }
}

}  // namespace

storage::StorageResult<void> ensure_unicode_lower_function(storage::Connection& connection) {
  if (sqlite3_get_clientdata(connection.raw(), registered_key) != nullptr) return {};
  const int result =
      sqlite3_create_function_v2(connection.raw(), unicode_lower_function_name, 1,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, unicode_lower,
                                 nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) return std::unexpected(connection.last_error(result));
  // Any non-null pointer marks the connection; nothing is owned.
  static int marker = 0;
  sqlite3_set_clientdata(connection.raw(), registered_key, &marker, nullptr);
  return {};
}

}  // namespace brindlemoor::blackbox
