#pragma once
// The request records shared by many commands and those of the commands not
// yet beside their own folder, with their readers. Members are in declared
// order, which is also the order of the array form.

#include "records/agent_kind.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/single_id_request.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::ipc {

using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

// No fields: any object, and the empty array.
struct EmptyRequest {};
const RecordReader<EmptyRequest>& record_reader(Tag<EmptyRequest>);

// Undeclared keys ignored: the workspace, Git and checkpoint commands.
using WorkspaceIdRequest = support::SingleIdRequest<"WorkspaceIdRequest", "workspaceId", UnknownKeys::ignore>;

using IdRequest = support::SingleIdRequest<"IdRequest", "id", UnknownKeys::refuse>;

}  // namespace brindlemoor::ipc
