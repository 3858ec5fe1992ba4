#pragma once
// The front end's files as the window shell serves them: the table they come
// from, how a request path becomes a key, their content types and the content
// security policy of pages.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlemoor::platform {

enum class PolicyHashKind { script, style };

// A hash source such as "'sha256-…'"; the text lives as long as its table.
struct PolicyHash {
  PolicyHashKind kind = PolicyHashKind::script;
  std::string_view source;
};

// A key such as "/index.html" and its stored (compressed) bytes.
struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> stored;
};

// Read-only, shared by any number of threads.
class AssetSource {
 public:
  virtual ~AssetSource() = default;

  // The file's bytes, or nothing when the key is unknown or its data is damaged.
  virtual std::optional<std::vector<std::uint8_t>> find(std::string_view key) const = 0;
  // Every entry in table order, without copying.
  virtual std::span<const AssetEntry> list() const = 0;
  // The hashes of every page followed by those of `page_key` itself.
  virtual std::vector<PolicyHash> page_policy_hashes(std::string_view page_key) const = 0;
};

// Directive name and its sources, e.g. {"script-src", "'self'"}.
using CspDirectives = std::vector<std::pair<std::string, std::string>>;

// "<directive> <sources>; …" with script hashes added to "script-src" and
// style hashes to "style-src" (a directive that is missing is added).
std::string render_content_security_policy(const CspDirectives& directives, std::span<const PolicyHash> hashes);

// A request target reduced to an asset path: query and fragment dropped, one
// trailing "/" removed, percent-escapes decoded, then "" becomes "index.html"
// and a leading "/" is dropped.
std::string asset_path_of(std::string_view target);

// From the key's extension, else from the first bytes, else a byte stream.
std::string content_type_of(std::string_view key, std::span<const std::uint8_t> bytes);

struct ServedAsset {
  std::string key;
  std::vector<std::uint8_t> bytes;
  std::string content_type;
  std::optional<std::string> content_security_policy;  // pages only
};

// Looks up the key of `target`, then that path with ".html", with
// "/index.html", and finally "/index.html" itself, so unknown paths receive
// the main page. Fails with "asset not found: <path>" when all four miss.
std::expected<ServedAsset, std::string> serve_asset(const AssetSource& assets, const CspDirectives& policy,
                                                    std::string_view target);

}  // namespace brindlemoor::platform
