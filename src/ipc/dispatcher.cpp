#include "ipc/dispatcher.hpp"

namespace brindlemoor::ipc {

bool dispatch_command(const CommandTable& table, Invocation&& invocation) {
  const CommandHandler* handler = table.find(invocation.command);
  if (handler == nullptr) return false;
  (*handler)(std::move(invocation));
  return true;
}

}  // namespace brindlemoor::ipc
