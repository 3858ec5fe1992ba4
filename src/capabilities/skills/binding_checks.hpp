#pragma once
// What a saved choice of skills and plug-ins may name: a known kind of
// target, a bounded target id, and bounded lists of UUIDs without repeats.

#include <span>
#include <string>

#include "capabilities/request_records.hpp"

namespace brindlemoor::capabilities {

// At most 64 entries, each a UUID in one of its text forms, none repeating
// an earlier one byte for byte (the same UUID in two spellings passes).
bool check_capability_ids(std::span<const std::string> ids);

// The target kind, the target id and both id lists, in that order.
bool is_valid_bindings_request(const SaveBindingsRequest& request);

}  // namespace brindlemoor::capabilities
