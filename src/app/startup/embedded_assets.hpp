#pragma once
// The front end compiled into the program: every file of frontend/, Brotli
// compressed at build time, keyed by its absolute path ("/index.html").

#include "platform/window_shell/asset_serving.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace brindlemoor::app {

struct PagePolicyHashes {
  std::string_view page;
  std::span<const platform::PolicyHash> hashes;  // of the page's inline scripts and styles
};

struct EmbeddedAssetData {
  std::span<const platform::AssetEntry> entries;          // ascending byte order of key
  std::span<const platform::PolicyHash> all_page_hashes;  // one per script file
  std::span<const PagePolicyHashes> page_hashes;          // ascending byte order of page
};

// The table generated from frontend/ when the program is built.
const EmbeddedAssetData& embedded_asset_data();

// Decodes a complete Brotli stream; nothing when it is invalid or cut short,
// never a partial file.
std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stored);

// Decodes on every lookup and keeps no decoded copy: the table stays the
// size of the compressed front end.
class EmbeddedAssetTable final : public platform::AssetSource {
 public:
  explicit EmbeddedAssetTable(const EmbeddedAssetData& data = embedded_asset_data()) : data_(data) {}

  std::optional<std::vector<std::uint8_t>> find(std::string_view key) const override;
  std::span<const platform::AssetEntry> list() const override { return data_.entries; }
  std::vector<platform::PolicyHash> page_policy_hashes(std::string_view page_key) const override;

 private:
  const EmbeddedAssetData& data_;
};

}  // namespace brindlemoor::app
