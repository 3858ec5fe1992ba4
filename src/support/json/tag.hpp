#pragma once

namespace brindlemoor::support {

// Selects, by argument-dependent lookup, the overload that describes T
// (an enumeration's value names, a record's reader).
template <class T>
struct Tag {};

}  // namespace brindlemoor::support
