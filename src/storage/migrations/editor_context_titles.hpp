#pragma once
// Older builds titled a thread started from an editor action on selected code
// with the action's fixed prompt, cut to 80 characters. This gives such
// threads a short title made of the action and the file instead.

#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

// Runs at every start-up in its own immediate transaction, after the schema
// migration. Only titles that still equal the bare (cut) prompt are
// rewritten, and never one the user set, so a second run changes nothing.
StorageResult<void> migrate_editor_context_titles(DatabaseHandle& handle);

}  // namespace brindlemoor::storage
