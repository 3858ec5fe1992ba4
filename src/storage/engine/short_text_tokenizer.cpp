#include "storage/engine/short_text_tokenizer.hpp"

#include <sqlite3.h>

#include <cstddef>

namespace brindlemoor::storage {
namespace {

using TokenSink = int (*)(void*, int, const char*, int, int, int);

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// A character is its first byte and the continuation bytes its first byte
// announces, as many of them as follow: a byte that is no continuation byte
// always starts a character, so a query that is valid UTF-8 meets its
// characters at the same bounds in any text.
int character_end(const char* text, int length, int start) {
  const auto first = static_cast<unsigned char>(text[start]);
  int wanted = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
  int end = start + 1;
  while (wanted > 0 && end < length && is_continuation(static_cast<unsigned char>(text[end]))) {
    ++end;
    --wanted;
  }
  return end;
}

int tokenize_document(void* context, const char* text, int length, TokenSink sink) {
  int start = 0;
  while (start < length) {
    const int middle = character_end(text, length, start);
    int rc = sink(context, 0, text + start, middle - start, start, middle);
    if (rc == SQLITE_OK && middle < length) {
      const int end = character_end(text, length, middle);
      rc = sink(context, 0, text + start, end - start, start, end);
    }
    if (rc != SQLITE_OK) return rc;
    start = middle;
  }
  return SQLITE_OK;
}

// No state: one shared object stands for every instance.
Fts5Tokenizer* the_instance() {
  static char instance = 0;
  return reinterpret_cast<Fts5Tokenizer*>(&instance);
}

int create(void*, const char**, int, Fts5Tokenizer** made) {
  *made = the_instance();
  return SQLITE_OK;
}

void destroy(Fts5Tokenizer*) {}

int tokenize(Fts5Tokenizer*, void* context, int flags, const char* text, int length, const char* locale,
             int locale_length, TokenSink sink) {
  if ((flags & FTS5_TOKENIZE_QUERY) != 0) return length <= 0 ? SQLITE_OK : sink(context, 0, text, length, 0, length);
  if (locale != nullptr && locale_length > 0) {
    std::string token;
    try {
      token = short_text_locale_token(std::string_view(locale, static_cast<std::size_t>(locale_length)));
    } catch (...) {
      return SQLITE_NOMEM;
    }
    if (int rc = sink(context, 0, token.data(), static_cast<int>(token.size()), 0, 0); rc != SQLITE_OK) return rc;
  }
  if (length <= 0) return SQLITE_OK;
  return tokenize_document(context, text, length, sink);
}

StorageResult<fts5_api*> find_fts5_api(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(statement) == SQLITE_ROW ? SQLITE_OK : sqlite3_errcode(db);
  sqlite3_finalize(statement);
  if (rc != SQLITE_OK) return std::unexpected(storage_error_from_sqlite(rc, sqlite3_errmsg(db)));
  if (api == nullptr || api->iVersion < 3) {
    return std::unexpected(storage_error_from_sqlite(SQLITE_ERROR, "full-text search is not available"));
  }
  return api;
}

}  // namespace

std::string short_text_locale_token(std::string_view locale) {
  std::string token = "\x01\x01";
  token += locale;
  return token;
}

StorageResult<void> register_short_text_tokenizer(sqlite3* db) {
  auto api = find_fts5_api(db);
  if (!api) return std::unexpected(api.error());
  static fts5_tokenizer_v2 methods{.iVersion = 2, .xCreate = create, .xDelete = destroy, .xTokenize = tokenize};
  const int rc = (*api)->xCreateTokenizer_v2(*api, short_text_tokenizer_name, nullptr, &methods, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(storage_error_from_sqlite(rc, sqlite3_errmsg(db)));
  return {};
}

}  // namespace brindlemoor::storage
