#include "storage/migrations/unique_event_sequence.hpp"

#include <string_view>

#include "storage/blackbox_search/blackbox_indexes.hpp"
#include "storage/blackbox_search/blackbox_named_ids.hpp"
#include "storage/engine/query_value.hpp"

namespace brindlemoor::storage {
namespace {

constexpr std::string_view is_unique_sql =
    "SELECT COUNT(*) FROM pragma_index_list('events') WHERE name = 'events_sequence_idx' AND \"unique\" = 1";

constexpr std::string_view has_duplicates_sql =
    "SELECT EXISTS (SELECT 1 FROM events GROUP BY sequence HAVING COUNT(*) > 1)";

// In the order of (sequence, rowid), each event takes its own sequence or,
// when that is not above the one before it, the next number after that one:
// renumbered(i) = i + max over j <= i of (sequence(j) - j). An event keeps
// its number up to the first one shared; the later ones move up, as far as
// the gaps that removals left below them do not take the shift in. Only the
// events whose number changes are written.
constexpr std::string_view renumber_sql =
    "UPDATE events SET sequence = numbered.renumbered FROM (SELECT row, n + MAX(sequence - n) OVER (ORDER BY n ROWS "
    "UNBOUNDED PRECEDING) AS renumbered FROM (SELECT rowid AS row, sequence, row_number() OVER (ORDER BY sequence, "
    "rowid) AS n FROM events)) AS numbered WHERE events.rowid = numbered.row AND events.sequence <> "
    "numbered.renumbered";

constexpr std::string_view unique_index_sql =
    "DROP INDEX IF EXISTS events_sequence_idx; CREATE UNIQUE INDEX events_sequence_idx ON events (sequence DESC);";

}  // namespace

StorageResult<void> ensure_unique_event_sequence(Connection& connection) {
  auto unique = query_int64(connection, is_unique_sql);
  if (!unique) return std::unexpected(unique.error());
  if (*unique != 0) return {};
  auto duplicates = query_int64(connection, has_duplicates_sql);
  if (!duplicates) return std::unexpected(duplicates.error());
  if (*duplicates != 0) {
    // The indexes hold the old numbers (and the triggers would move them
    // row by row, through numbers still taken); they are made again whole.
    if (auto dropped = drop_blackbox_indexes(connection); !dropped) return dropped;
    if (auto dropped = drop_blackbox_named_ids(connection); !dropped) return dropped;
    if (auto renumbered = connection.execute(renumber_sql); !renumbered) return std::unexpected(renumbered.error());
  }
  return connection.execute_batch(unique_index_sql);
}

}  // namespace brindlemoor::storage
