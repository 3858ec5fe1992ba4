#pragma once
// An enumeration's value as the word its table reads and writes.

#include <cstddef>
#include <string_view>

#include "support/json/json_reader.hpp"

namespace brindlemoor::support {

template <NamedEnum E>
std::string_view enum_word(E value) {
  return enum_names(Tag<E>{})[static_cast<std::size_t>(value)];
}

}  // namespace brindlemoor::support
