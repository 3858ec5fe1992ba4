#include "storage/engine/unicode_lower_function.hpp"

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "support/text/lower_case.hpp"

namespace brindlemoor::storage {
namespace {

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
        support::lower_case_text(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(arguments[0]))));
    sqlite3_result_text64(context, lowered.data(), lowered.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (...) {
    sqlite3_result_error_nomem(context);
  }
}

}  // namespace

StorageResult<void> register_unicode_lower_function(sqlite3* db) {
  const int result = sqlite3_create_function_v2(db, unicode_lower_function_name, 1,
                                                SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                                unicode_lower, nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) return std::unexpected(storage_error_from_sqlite(result, sqlite3_errmsg(db)));
  return {};
}

}  // namespace brindlemoor::storage
