#include "capabilities/skills/skill_block.hpp"

#include <fmt/format.h>

namespace brindlemoor::capabilities {

std::string skill_block_text(std::string_view name, std::int64_t version, std::string_view text) {
  return fmt::format("\n\n<brindlemoor-skill name=\"{}\" version=\"{}\">\n{}\n</brindlemoor-skill>", name, version,
                     text);
}

}  // namespace brindlemoor::capabilities
