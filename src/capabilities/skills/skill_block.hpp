#pragma once
// The block in which a skill's text is handed to an agent at the end of its
// prompt. Name and text go in as they are, unescaped, as agents read them.

#include <cstdint>
#include <string>
#include <string_view>

namespace brindlemoor::capabilities {

// Two line feeds, the opening tag with the name and version, a line feed,
// the text, a line feed and the closing tag.
std::string skill_block_text(std::string_view name, std::int64_t version, std::string_view text);

}  // namespace brindlemoor::capabilities
