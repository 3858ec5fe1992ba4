#include "capabilities/store/capability_binding_store.hpp"

#include <string>
#include <utility>

#include "storage/engine/row_loop.hpp"
#include "storage/engine/row_table.hpp"

namespace brindlemoor::capabilities::binding_store {
namespace {

const auto& binding_row() {
  using R = CapabilityBinding;
  using storage::column;
  static const auto table = storage::row_table<R>(
      column("id", &R::id), column("capability_kind", &R::capability_kind), column("capability_id", &R::capability_id),
      column("target_kind", &R::target_kind), column("target_id", &R::target_id), column("mode", &R::mode),
      column("enabled", &R::enabled), column("created_at", &R::created_at));
  return table;
}

}  // namespace

storage::StorageResult<std::vector<CapabilityBinding>> all(storage::Connection& connection) {
  static const std::string sql =
      "SELECT " + binding_row().select_list() + " FROM capability_bindings ORDER BY created_at";
  auto rows = connection.prepare(sql);
  if (!rows) return std::unexpected(std::move(rows.error()));
  return storage::collect_rows(*rows, [](const storage::Statement& row) { return binding_row().decode(row); });
}

storage::StorageResult<std::int64_t> insert_explicit(storage::Connection& connection, std::string_view id,
                                                     std::string_view capability_kind, std::string_view capability_id,
                                                     std::string_view target_kind, std::string_view target_id,
                                                     std::string_view now) {
  return connection.execute(
      "INSERT INTO capability_bindings (id, capability_kind, capability_id, target_kind, target_id, mode, "
      "enabled, created_at) VALUES (?, ?, ?, ?, ?, 'explicit', 1, ?)",
      id, capability_kind, capability_id, target_kind, target_id, now);
}

storage::StorageResult<std::int64_t> remove_of_target(storage::Connection& connection, std::string_view target_kind,
                                                      std::string_view target_id) {
  return connection.execute("DELETE FROM capability_bindings WHERE target_kind=? AND target_id=?", target_kind,
                            target_id);
}

storage::StorageResult<std::int64_t> remove_of_routine(storage::Connection& connection, std::string_view routine_id) {
  return connection.execute("DELETE FROM capability_bindings WHERE target_kind='routine' AND target_id=?", routine_id);
}

storage::StorageResult<std::int64_t> remove_of_plugin(storage::Connection& connection, std::string_view connection_id) {
  return connection.execute("DELETE FROM capability_bindings WHERE capability_kind='plugin' AND capability_id=?",
                            connection_id);
}

storage::StorageResult<std::int64_t> remove_of_skill(storage::Connection& connection, std::string_view skill_id) {
  return connection.execute("DELETE FROM capability_bindings WHERE capability_kind='skill' AND capability_id=?",
                            skill_id);
}

}  // namespace brindlemoor::capabilities::binding_store
