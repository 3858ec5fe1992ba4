#pragma once
// The bound command bodies, by name. Each subsystem binds its own through its
// `register_commands(CommandTable&)`; a catalogue name without a body is
// answered like any unknown name.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brindlemoor::ipc {

struct Invocation;

// Takes the invocation over and answers it exactly once (now or later).
using CommandHandler = std::function<void(Invocation&&)>;

class CommandTable {
 public:
  // A name outside the catalogue, or bound twice, is a programming error and aborts.
  void bind(std::string_view name, CommandHandler handler);

  // Exact, byte-for-byte lookup among the bound names.
  const CommandHandler* find(std::string_view name) const;

  std::size_t size() const { return handlers_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, CommandHandler, Hash, std::equal_to<>> handlers_;
};

}  // namespace brindlemoor::ipc
