#include "capabilities/store/skill_store.hpp"

#include <cstdint>
#include <utility>

#include "capabilities/store/capability_binding_store.hpp"
#include "capabilities/store/store_failure.hpp"
#include "support/encoding/sha256.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"

namespace brindlemoor::capabilities {
namespace {

using storage::StorageResult;

struct CurrentSkill {
  std::string version_id;  // empty without a current version
  std::int64_t version = 0;
  std::string created_at;
};

StorageResult<std::optional<CurrentSkill>> read_current(storage::Connection& connection, const std::string& id) {
  auto row = connection.prepare(
      "SELECT COALESCE(current_version_id, ''), COALESCE((SELECT version FROM skill_versions WHERE "
      "id=current_version_id), 0), created_at FROM skills WHERE id=?");
  if (!row) return store_failure(row);
  if (auto bound = row->bind_all(id); !bound) return store_failure(bound);
  auto found = row->step();
  if (!found) return store_failure(found);
  if (!*found) return std::optional<CurrentSkill>();
  CurrentSkill current;
  auto version_id = row->text(0);
  auto version = row->int64(1);
  auto created_at = row->text(2);
  if (!version_id) return store_failure(version_id);
  if (!version) return store_failure(version);
  if (!created_at) return store_failure(created_at);
  current.version_id = std::move(*version_id);
  current.version = *version;
  current.created_at = std::move(*created_at);
  return current;
}

// Whether the current version already holds Markdown with this digest.
StorageResult<bool> current_digest_is(storage::Connection& connection, const std::string& version_id,
                                      const std::string& digest) {
  auto row = connection.prepare("SELECT content_digest FROM skill_versions WHERE id=?");
  if (!row) return store_failure(row);
  if (auto bound = row->bind_all(version_id); !bound) return store_failure(bound);
  auto found = row->step();
  if (!found) return store_failure(found);
  if (!*found) return false;
  auto stored = row->text(0);
  if (!stored) return store_failure(stored);
  return *stored == digest;
}

}  // namespace

StorageResult<std::string> store_skill(storage::DatabaseHandle& database, const std::optional<std::string>& id,
                                       const SkillContent& content) {
  const std::string skill_id = id.value_or(support::new_uuid_text());
  const std::string digest = support::sha256_hex(content.markdown);
  const std::string now = support::now_rfc3339_offset();
  auto db = storage::lock_database(database);
  if (!db) return store_failure(db);
  return storage::deferred_transaction(
      db->connection(), [&](storage::Connection& connection) -> StorageResult<std::string> {
        auto current = read_current(connection, skill_id);
        if (!current) return store_failure(current);
        if (auto written = connection.execute(
                "INSERT INTO skills (id, slug, name, description, source_kind, enabled, created_at, updated_at) "
                "VALUES (?, ?, ?, ?, 'created', 1, ?, ?) ON CONFLICT(id) DO UPDATE SET slug=excluded.slug, "
                "name=excluded.name, description=excluded.description, updated_at=excluded.updated_at",
                skill_id, content.slug, content.name, content.description, *current ? (*current)->created_at : now,
                now);
            !written) {
          return store_failure(written);
        }
        std::int64_t version = 1;
        if (*current) {
          if (!(*current)->version_id.empty()) {
            auto unchanged = current_digest_is(connection, (*current)->version_id, digest);
            if (!unchanged) return store_failure(unchanged);
            if (*unchanged) return skill_id;
          }
          version = (*current)->version + 1;
        }
        const std::string version_id = support::new_uuid_text();
        if (auto inserted = connection.execute(
                "INSERT INTO skill_versions (id, skill_id, version, content_digest, skill_markdown, created_at) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                version_id, skill_id, version, digest, content.markdown, now);
            !inserted) {
          return store_failure(inserted);
        }
        if (auto current_set =
                connection.execute("UPDATE skills SET current_version_id=? WHERE id=?", version_id, skill_id);
            !current_set) {
          return store_failure(current_set);
        }
        return skill_id;
      });
}

StorageResult<void> delete_skill(storage::DatabaseHandle& database, std::string_view id) {
  auto db = storage::lock_database(database);
  if (!db) return store_failure(db);
  return storage::deferred_transaction(db->connection(), [&](storage::Connection& connection) -> StorageResult<void> {
    if (auto unbound = binding_store::remove_of_skill(connection, id); !unbound) {
      return store_failure(unbound);
    }
    // The versions go with the row through their foreign key.
    if (auto deleted = connection.execute("DELETE FROM skills WHERE id=?", id); !deleted) return store_failure(deleted);
    return {};
  });
}

}  // namespace brindlemoor::capabilities
