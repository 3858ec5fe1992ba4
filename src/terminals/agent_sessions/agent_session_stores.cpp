#include "terminals/agent_sessions/agent_session_stores.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "platform/file_bytes.hpp"
#include "support/random/uuid.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <span>
#include <vector>

#include <fmt/format.h>

#include <sqlite3.h>
#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {
namespace {

using OrderedJson = nlohmann::ordered_json;
using agents::SessionStore;

constexpr std::uintmax_t max_index_file_bytes = 8'388'608;

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// One listing of a store: the first of its forms that the store's schema
// takes (a newer form reads columns an older store lacks).
using QueryForms = std::vector<std::string>;

// The SELECT of id and folder over an OpenCode-like session table: live
// conversations of their own (not a subagent's, which has a parent), the
// newest first; then the plain form for stores without those columns.
QueryForms opencode_session_query(std::string_view table) {
  const std::string base = fmt::format("SELECT id,directory FROM {} WHERE time_archived IS NULL", table);
  return {base + " AND parent_id IS NULL ORDER BY time_updated DESC, id DESC", base};
}

std::vector<QueryForms> session_queries(SessionStore store) {
  if (store == SessionStore::codex_database) return {{"SELECT id,cwd FROM threads WHERE archived=0"}};
  return {opencode_session_query("session_v2"), opencode_session_query("session")};
}

// Column 0 as the id and column 1 as the folder of every row of `queries`
// whose folder matches, in the order of the rows; a listing none of whose
// forms can be prepared is skipped.
void collect_matching_rows(const std::filesystem::path& database, std::span<const QueryForms> queries,
                           const std::string& folder, std::vector<std::string>& found) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return;
  }
  for (const auto& forms : queries) {
    sqlite3_stmt* statement = nullptr;
    for (const auto& query : forms) {
      if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK) break;
      sqlite3_finalize(statement);
      statement = nullptr;
    }
    if (statement == nullptr) continue;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      if (sqlite3_column_type(statement, 0) != SQLITE_TEXT || sqlite3_column_type(statement, 1) != SQLITE_TEXT) {
        continue;
      }
      const auto text = [&](int column) {
        const auto* bytes = sqlite3_column_text(statement, column);
        return std::string(reinterpret_cast<const char*>(bytes),
                           static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
      };
      if (normalize_session_folder(text(1)) == folder) found.push_back(text(0));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
}

std::optional<OrderedJson> read_index_file(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > max_index_file_bytes) return std::nullopt;
  // Read one byte past the bound: a file that grew meanwhile is refused too.
  const auto text = platform::read_file_bytes(path, static_cast<std::size_t>(max_index_file_bytes) + 1);
  if (!text || text->size() > max_index_file_bytes) return std::nullopt;
  auto value = OrderedJson::parse(*text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::int64_t modified_time(const OrderedJson& entry) {
  const auto found = entry.find("modifiedTimeMs");
  if (found == entry.end()) return 0;
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? 0
               : static_cast<std::int64_t>(value);
  }
  if (found->is_number_integer()) return found->get<std::int64_t>();
  return 0;
}

std::optional<std::string> newest_droid_session(const OrderedJson& index, const std::string& folder) {
  if (!index.is_object()) return std::nullopt;
  const auto entries = index.find("entries");
  if (entries == index.end() || !entries->is_object()) return std::nullopt;
  const OrderedJson* newest = nullptr;
  std::int64_t newest_time = 0;
  for (const auto& entry : *entries) {
    if (!entry.is_object()) continue;
    const auto cwd = entry.find("cwd");
    if (cwd == entry.end() || !cwd->is_string() || normalize_session_folder(cwd->get<std::string>()) != folder) {
      continue;
    }
    const auto time = modified_time(entry);
    // On equal times the later entry wins.
    if (newest == nullptr || time >= newest_time) {
      newest = &entry;
      newest_time = time;
    }
  }
  if (newest == nullptr) return std::nullopt;
  const auto id = newest->find("id");
  if (id == newest->end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

std::optional<std::string> antigravity_session(const OrderedJson& index, const std::string& folder) {
  if (!index.is_object()) return std::nullopt;
  for (const auto& [key, value] : index.items()) {
    if (normalize_session_folder(key) == folder && value.is_string()) return value.get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> match_agent_program_name(std::string_view kind) {
  if (!agents::agent_terminal_facts(kind).keeps_sessions) return std::nullopt;
  return std::string(kind);
}

std::string normalize_session_folder(std::string_view folder) {
  std::string normal = std::filesystem::path(folder).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::optional<std::filesystem::path> user_home_folder() {
  const auto home = environment_value("HOME");
  if (!home || home->empty() || !std::filesystem::path(*home).is_absolute()) return std::nullopt;
  return std::filesystem::path(*home);
}

bool is_watched_session_store(std::string_view kind) {
  const auto store = agents::agent_terminal_facts(kind).session_store;
  return store == SessionStore::codex_database || store == SessionStore::opencode_database;
}

bool is_discovered_session_store(std::string_view kind) {
  return is_watched_session_store(kind) ||
         agents::agent_terminal_facts(kind).session_store == SessionStore::program_history;
}

std::optional<std::filesystem::path> agent_session_store(std::string_view kind) {
  const auto agent = agents::find_agent_kind(kind);
  if (!agent) return std::nullopt;
  const auto& row = agents::agent_adapter_manifest_entry(*agent);
  const auto form = row.terminal.session_store;
  const auto home = user_home_folder();
  if (!home) return std::nullopt;
  if (form == SessionStore::codex_database) {
    const auto codex_home = environment_value("CODEX_HOME");
    const std::filesystem::path store = codex_home ? std::filesystem::path(*codex_home) : *home / ".codex";
    return store / "state_5.sqlite";
  }
  if (form == SessionStore::opencode_database) {
    const auto data_home = environment_value("XDG_DATA_HOME");
    const std::filesystem::path base = data_home ? std::filesystem::path(*data_home) : *home / ".local" / "share";
    return base / row.launch.data.folder / row.launch.data.session_database;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> agent_session_folder(std::string_view kind) {
  if (agents::agent_terminal_facts(kind).session_store != SessionStore::program_history) {
    const auto store = agent_session_store(kind);
    if (!store) return std::nullopt;
    return store->parent_path();
  }
  const auto absolute = [](const char* name) -> std::optional<std::filesystem::path> {
    const auto value = environment_value(name);
    if (!value || !std::filesystem::path(*value).is_absolute()) return std::nullopt;
    return std::filesystem::path(*value);
  };
  if (auto sessions = absolute("CLINE_SESSION_DATA_DIR")) return sessions;
  if (auto data = absolute("CLINE_DATA_DIR")) return *data / "sessions";
  if (auto own = absolute("CLINE_DIR")) return *own / "data" / "sessions";
  const auto home = user_home_folder();
  if (!home) return std::nullopt;
  return *home / ".cline" / "data" / "sessions";
}

namespace {

// The store's sessions of the folder, the newest first where the store tells.
std::vector<std::string> matching_agent_sessions(std::string_view kind, std::string_view folder) {
  std::vector<std::string> found;
  const auto store = agent_session_store(kind);
  if (!store) return found;
  collect_matching_rows(*store, session_queries(agents::agent_terminal_facts(kind).session_store),
                        normalize_session_folder(folder), found);
  return found;
}

}  // namespace

std::set<std::string> list_agent_sessions(std::string_view kind, std::string_view folder) {
  const auto found = matching_agent_sessions(kind, folder);
  return {found.begin(), found.end()};
}

std::optional<std::string> newest_agent_session(std::string_view kind, std::string_view folder) {
  if (agents::agent_terminal_facts(kind).session_store != SessionStore::opencode_database) return std::nullopt;
  auto found = matching_agent_sessions(kind, folder);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::optional<std::string> find_indexed_agent_session(std::string_view kind, std::string_view folder) {
  const auto home = user_home_folder();
  if (!home) return std::nullopt;
  const std::string normal = normalize_session_folder(folder);
  const auto store = agents::agent_terminal_facts(kind).session_store;
  if (store == SessionStore::droid_index) {
    const auto index = read_index_file(*home / ".factory" / "cache" / "session-discovery-index.json");
    return index ? newest_droid_session(*index, normal) : std::nullopt;
  }
  if (store == SessionStore::antigravity_index) {
    const auto index = read_index_file(*home / ".gemini" / "antigravity-cli" / "cache" / "last_conversations.json");
    return index ? antigravity_session(*index, normal) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> resolve_codex_session_prefix(std::string_view prefix,
                                                        const std::set<std::string>& candidates) {
  if (prefix.size() < 24 || prefix.size() > 35) return std::nullopt;
  std::optional<std::string> match;
  for (const auto& candidate : candidates) {
    if (!candidate.starts_with(prefix) || !support::parse_uuid(candidate)) continue;
    if (match) return std::nullopt;
    match = candidate;
  }
  return match;
}

}  // namespace brindlemoor::terminals
