#pragma once
// Every statement on the capability_bindings table. Queries that only look
// into it for another table's rows are that table's. The callers hold the
// database lock or the transaction a statement belongs in, so a binding goes
// with its capability or target. A write gives how many rows it changed.

#include <cstdint>
#include <string_view>
#include <vector>

#include "capabilities/store/capability_records.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::capabilities::binding_store {

// Every binding, the oldest first.
storage::StorageResult<std::vector<CapabilityBinding>> all(storage::Connection& connection);

// An enabled explicit binding of the capability to the target, made at `now`.
storage::StorageResult<std::int64_t> insert_explicit(storage::Connection& connection, std::string_view id,
                                                     std::string_view capability_kind, std::string_view capability_id,
                                                     std::string_view target_kind, std::string_view target_id,
                                                     std::string_view now);

// Every binding of one target, or of one plugin connection or skill.
storage::StorageResult<std::int64_t> remove_of_target(storage::Connection& connection, std::string_view target_kind,
                                                      std::string_view target_id);
storage::StorageResult<std::int64_t> remove_of_routine(storage::Connection& connection, std::string_view routine_id);
storage::StorageResult<std::int64_t> remove_of_plugin(storage::Connection& connection, std::string_view connection_id);
storage::StorageResult<std::int64_t> remove_of_skill(storage::Connection& connection, std::string_view skill_id);

}  // namespace brindlemoor::capabilities::binding_store
