#pragma once
// The user's order of the projects and of the visible workspaces, replaced as
// a whole. A new order must name every current item exactly once; anything
// else leaves the stored order as it was.

#include <expected>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "projects/request_records.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"

namespace brindlemoor::projects {

inline constexpr std::size_t max_ordered_items = 100;

// Each id must read as a UUID (INVALID_ARGUMENT "The desktop request is
// invalid."); a list that is not exactly the stored projects is the refused
// input of the store (INVALID_ARGUMENT with the storage sentence).
std::expected<workspaces::DesktopSnapshot, ipc::CommandError> reorder_projects(const core::ApplicationState& state,
                                                                               const ReorderProjectsRequest& request);

// The same for the visible workspaces, each id a valid record id; answers the
// snapshot showing the first workspace of the new order.
std::expected<workspaces::DesktopSnapshot, ipc::CommandError> reorder_workspaces(
    const core::ApplicationState& state, const ReorderWorkspacesRequest& request);

}  // namespace brindlemoor::projects
