#pragma once
// The tokenizer "short_text" of the index that serves searches for one or
// two characters, which a trigram index cannot: a text's tokens are each of
// its characters and each pair of neighbouring characters, so a text holds
// the token "ab" exactly when "ab" is a substring of it. A query is one token
// as it is written: the caller passes it lower-cased, as the text was.
// Every connection has it from its opening on, as the schema's triggers
// write the index whoever records an event.
//
// A text given with a locale (fts5_locale) also holds one token for the
// locale, workspace_token(locale), so that a query of a text and that token
// finds the texts of one locale alone. No text and no query of one or two
// characters makes that token: it is the locale after two U+0001
// characters, three characters at least.

#include <string>
#include <string_view>

#include "storage/engine/storage_error.hpp"

struct sqlite3;

namespace brindlemoor::storage {

inline constexpr const char* short_text_tokenizer_name = "short_text";

StorageResult<void> register_short_text_tokenizer(sqlite3* db);

// The token a text given with the locale `locale` holds for it.
std::string short_text_locale_token(std::string_view locale);

}  // namespace brindlemoor::storage
