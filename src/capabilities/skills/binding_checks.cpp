#include "capabilities/skills/binding_checks.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "capabilities/request_records.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::capabilities {
namespace {

constexpr std::size_t max_capability_ids = 64;
constexpr std::size_t max_target_id_bytes = 200;
constexpr std::array<std::string_view, 7> binding_target_kinds{"task",    "agent",    "swarm",           "thread",
                                                               "routine", "terminal", "workspace-preset"};

}  // namespace

bool check_capability_ids(std::span<const std::string> ids) {
  if (ids.size() > max_capability_ids) return false;
  for (auto id = ids.begin(); id != ids.end(); ++id) {
    if (!support::parse_uuid(*id) || std::find(ids.begin(), id, *id) != id) return false;
  }
  return true;
}

bool is_valid_bindings_request(const SaveBindingsRequest& request) {
  if (std::ranges::find(binding_target_kinds, request.target_kind) == binding_target_kinds.end()) return false;
  const std::string_view target = request.target_id;
  if (target.size() > max_target_id_bytes || support::trim_white_space(target).empty() ||
      target.find('\0') != std::string_view::npos) {
    return false;
  }
  return check_capability_ids(request.skill_ids) && check_capability_ids(request.plugin_ids);
}

}  // namespace brindlemoor::capabilities
