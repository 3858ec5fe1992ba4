#include "ipc/command_table.hpp"

#include "ipc/catalogue.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace brindlemoor::ipc {

void CommandTable::bind(std::string_view name, CommandHandler handler, RequestOutline outline) {
  if (find_catalogue_entry(name) == nullptr) {
    fmt::print(stderr, "command {} is not in the catalogue\n", name);
    std::abort();
  }
  if (!handlers_.emplace(std::string(name), Bound{std::move(handler), outline}).second) {
    fmt::print(stderr, "command {} is bound twice\n", name);
    std::abort();
  }
}

const CommandHandler* CommandTable::find(std::string_view name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second.handler;
}

RequestOutline CommandTable::request_outline(std::string_view name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : it->second.outline;
}

}  // namespace brindlemoor::ipc
