#pragma once
// Text placed inside HTML or XML markup, shown as itself.

#include <string>
#include <string_view>

namespace brindlemoor::support {

// "&", "<", ">", '"' and "'" as their entities: safe in element text and in
// quoted attribute values.
std::string escape_html(std::string_view text);

}  // namespace brindlemoor::support
