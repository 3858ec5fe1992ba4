#pragma once
// Bringing the tab lists and pane layouts stored by older builds to the
// current form. Both run on the connection of the migration transaction.

#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

// At every start-up, for every workspace (hidden ones too): the tab list is a
// list of tabs with at least one tab, the selected tab is one of them, and
// the stored pane layout lists exactly those tabs. Old plain lists of
// terminal profiles are wrapped into one terminal tab; "tasks" tabs go. Rows
// unchanged since the last start's check (remembered by digest under
// `workspace_tabs_checked_v1`) are passed over unread, and no row is read
// when triggers on the table saw no tabs written since
// (`workspace_tabs_written_v1`).
StorageResult<void> migrate_workspace_tabs(Connection& connection);

// Once per database (remembered under `terminal_grid_default_v1`): terminal
// tabs that use the "tabs" layout switch to "grid".
StorageResult<void> migrate_terminal_grid_default(Connection& connection);

}  // namespace brindlemoor::storage
