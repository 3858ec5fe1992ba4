#pragma once
// A server's answer to a feature request turned into one small record per
// feature: workspace-relative paths instead of file URIs, bounded counts and
// texts, and a flag that says something was left out or cut.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::lsp {

struct FeatureResult {
  nlohmann::json record;
  bool truncated = false;
  std::size_t encoded_bytes = 0;  // the record's size as JSON text, set by the decoding
};

// `feature` is "hover", "completion", "definition", "references", "rename",
// "formatting" or "code-actions"; `root` the session's canonical workspace.
std::expected<FeatureResult, std::string> decode_feature_result(std::string_view feature, const nlohmann::json& result,
                                                                const std::filesystem::path& root);

}  // namespace brindlemoor::lsp
