#pragma once
// Branch names that workspace creation makes up from project and workspace
// names.

#include <string>
#include <string_view>

namespace brindlemoor::projects {

// ASCII letters (lowered) and digits stay, every other character becomes
// "-", and "-" at either end is dropped; an empty result is "workspace".
// "My App" gives "my-app", "Ünïcode!" gives "n-code".
std::string branch_name_part(std::string_view text);

// "<project part>/<workspace part>", the first candidate of a generated branch.
std::string generated_branch_base(std::string_view project_name, std::string_view workspace_name);

// The candidate tried after `count - 1` were taken: the base, then "<base>-2", "<base>-3", ...
std::string branch_candidate(const std::string& base, unsigned long long count);

}  // namespace brindlemoor::projects
