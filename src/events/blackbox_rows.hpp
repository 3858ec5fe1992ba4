#pragma once
// Reading rows of the black box back into events: the timeline and the
// desktop snapshot select the same columns and read them alike.

#include <string_view>
#include <vector>

#include "events/blackbox_recorder.hpp"
#include "storage/engine/database.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::events {

// The columns, in the order collect_blackbox_event_rows reads them.
inline constexpr std::string_view blackbox_event_columns =
    "id,workspace_id,sequence,occurred_at,type,source,summary,payload_json";

// Steps through every row of a bound statement over `events` that selects
// blackbox_event_columns. A stored payload that is not a JSON object reads as
// an empty object; the first failing step or column read fails the whole.
storage::StorageResult<std::vector<BlackboxEvent>> collect_blackbox_event_rows(storage::Statement& rows);

// The event as the front end receives it: id, sequence, occurredAt, payload,
// source, summary, type, workspaceId (a sorted Json sorts them).
const support::RecordReader<BlackboxEvent>& record_reader(support::Tag<BlackboxEvent>);

template <class Json>
Json write_blackbox_event(const BlackboxEvent& event) {
  return support::write_record<Json>(event);
}

}  // namespace brindlemoor::events
