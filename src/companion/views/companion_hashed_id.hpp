#pragma once
// Agent-side identifiers (items, turns) reach a phone only as digests: equal
// identifiers stay equal, so the phone can still group by them, but it never
// sees the agent's own ids.

#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::companion {

// The SHA-256 digest of the text's UTF-8 bytes as 64 lower-case hex digits;
// none for none.
std::optional<std::string> companion_hashed_id(const std::optional<std::string>& id);

}  // namespace brindlemoor::companion
