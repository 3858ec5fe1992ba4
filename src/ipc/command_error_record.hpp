#pragma once
// The table that writes a `CommandError` as the front end receives it; apart
// from the record itself, which nearly every command includes.

#include "ipc/command_error.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::ipc {

const support::RecordReader<CommandError>& record_reader(support::Tag<CommandError>);

}  // namespace brindlemoor::ipc
