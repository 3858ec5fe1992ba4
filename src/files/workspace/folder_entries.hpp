#pragma once
// What every read of a workspace folder passes over: an entry that went away
// between the listing and the look at it, and the temporary file of a save,
// which is there only for the moment before it replaces its target.

#include <string>
#include <string_view>

namespace brindlemoor::files {

// A fresh name for a save's temporary file beside its target:
// ".brindlemoor-write-" + a random UUID + ".tmp".
std::string save_temporary_name();

// Exactly the names save_temporary_name makes; a user's own file that only
// starts or ends alike is listed as any other.
bool is_save_temporary_name(std::string_view name);

// Whether a failed look at an entry found in a folder means that it is gone:
// another program removed or renamed it meanwhile, which is not a failure of
// the read of the folder.
bool entry_vanished(int error_number);

}  // namespace brindlemoor::files
