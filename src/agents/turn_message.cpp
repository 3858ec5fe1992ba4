#include "agents/turn_message.hpp"

#include <utility>

namespace brindlemoor::agents {

std::vector<std::string> turn_message_arguments(TurnMessage form, std::string message) {
  switch (form) {
    case TurnMessage::leading_space:
      if (message.starts_with('-') || message.starts_with('@')) message.insert(0, 1, ' ');
      return {std::move(message)};
    case TurnMessage::after_end_of_options:
      break;
  }
  return {"--", std::move(message)};
}

}  // namespace brindlemoor::agents
