#pragma once
// The bound command bodies, by name. Each subsystem binds its own through its
// `register_commands(CommandTable&)`; a catalogue name without a body is
// answered like any unknown name.

#include "support/json/json_reader.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brindlemoor::ipc {

struct Invocation;

// Takes the invocation over and answers it exactly once (now or later).
using CommandHandler = std::function<void(Invocation&&)>;

// Adds a command's request record, and the records it names, to the outlines.
using RequestOutline = void (*)(support::RecordOutlines&);

class CommandTable {
 public:
  // A name outside the catalogue, or bound twice, is a programming error and aborts.
  // `outline` describes the command's request record, when it takes one.
  void bind(std::string_view name, CommandHandler handler, RequestOutline outline = nullptr);

  // Exact, byte-for-byte lookup among the bound names.
  const CommandHandler* find(std::string_view name) const;

  // The request record's outline of a bound command; none when it takes no record.
  RequestOutline request_outline(std::string_view name) const;

  std::size_t size() const { return handlers_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Bound {
    CommandHandler handler;
    RequestOutline outline = nullptr;
  };
  std::unordered_map<std::string, Bound, Hash, std::equal_to<>> handlers_;
};

}  // namespace brindlemoor::ipc
