#pragma once
// The requests of the commands on agent runs named by id. Unknown keys are
// ignored; a record may also come as an array of its values in field order.

#include <string>
#include <vector>

#include "support/json_reader.hpp"

namespace brindlemoor::runs {

struct RunIdRequest {
  std::string run_id;
};
const support::RecordReader<RunIdRequest>& record_reader(support::Tag<RunIdRequest>);

// Marks the runs unread (true) or seen (false).
struct AttentionRequest {
  std::vector<std::string> run_ids;
  bool unread = false;
};
const support::RecordReader<AttentionRequest>& record_reader(support::Tag<AttentionRequest>);

}  // namespace brindlemoor::runs
