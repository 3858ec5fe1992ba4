#include "ipc/dispatcher.hpp"

#include "ipc/command_error.hpp"

namespace brindlemoor::ipc {

bool dispatch_command(const CommandTable& table, Invocation&& invocation) {
  const CommandHandler* handler = table.find(invocation.command);
  if (handler == nullptr) return false;
  const auto* arguments = std::get_if<nlohmann::json>(&invocation.arguments);
  if (invocation.repeated_key && arguments != nullptr && arguments->is_object()) {
    const auto& repeated = *invocation.repeated_key;
    const Failure refusal = PlainFailure{invalid_args_text(repeated.member, invocation.command, repeated.reason())};
    invocation.respond.answer(Answer{false, failure_json(refusal)});
    return true;
  }
  (*handler)(std::move(invocation));
  return true;
}

}  // namespace brindlemoor::ipc
