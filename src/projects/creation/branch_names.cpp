#include "projects/creation/branch_names.hpp"

#include "support/text/ascii_text.hpp"

namespace brindlemoor::projects {

namespace {

// The byte length of the UTF-8 sequence that `lead` begins (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

}  // namespace

std::string branch_name_part(std::string_view text) {
  std::string part;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (support::is_ascii_alnum(static_cast<char>(byte))) {
      part += support::ascii_lower(static_cast<char>(byte));
    } else {
      part += '-';
    }
    // A character outside ASCII becomes a single "-", whatever its length.
    at += byte < 0x80 ? 1 : sequence_length(byte);
  }
  const auto first = part.find_first_not_of('-');
  if (first == std::string::npos) return "workspace";
  return part.substr(first, part.find_last_not_of('-') - first + 1);
}

std::string generated_branch_base(std::string_view project_name, std::string_view workspace_name) {
  return branch_name_part(project_name) + "/" + branch_name_part(workspace_name);
}

std::string branch_candidate(const std::string& base, unsigned long long count) {
  return count <= 1 ? base : base + "-" + std::to_string(count);
}

}  // namespace brindlemoor::projects
