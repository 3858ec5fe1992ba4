#pragma once
// The request records of the black box commands; every undeclared key is
// refused.

#include <cstdint>
#include <optional>
#include <string>

#include "support/json/json_reader.hpp"

namespace brindlemoor::blackbox {

inline constexpr std::int64_t default_timeline_limit = 120;

// No fields: {} or [] and nothing else.
struct PhaseTenEmptyRequest {};
const support::RecordReader<PhaseTenEmptyRequest>& record_reader(support::Tag<PhaseTenEmptyRequest>);

// One page of the timeline. A null `limit` is refused; the other keys read
// null as absent.
struct PhaseTenBlackboxTimelineRequest {
  std::optional<std::int64_t> before_sequence;
  std::int64_t limit = default_timeline_limit;
  std::optional<std::string> query;
  std::optional<std::string> run_id;
  std::optional<std::string> task_id;
  std::optional<std::string> workspace_id;
  bool operator==(const PhaseTenBlackboxTimelineRequest&) const = default;
};
const support::RecordReader<PhaseTenBlackboxTimelineRequest>& record_reader(
    support::Tag<PhaseTenBlackboxTimelineRequest>);

}  // namespace brindlemoor::blackbox
