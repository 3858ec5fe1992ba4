#include "workspaces/records/workspace_id.hpp"

#include "support/encoding/sha256.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::workspaces {

std::string workspace_id_for_path(const std::filesystem::path& canonical_path) {
  const auto digest = support::sha256(support::decode_lossy(canonical_path.native()));
  return support::to_hex(digest.data(), 10);
}

}  // namespace brindlemoor::workspaces
