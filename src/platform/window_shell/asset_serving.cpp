#include "platform/window_shell/asset_serving.hpp"

#include "support/encoding/percent_decoding.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace brindlemoor::platform {
namespace {

std::string_view extension_of(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  const std::size_t dot = key.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return key.substr(dot + 1);
}

bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view sniffed_type(std::span<const std::uint8_t> bytes) {
  using namespace std::string_view_literals;
  if (starts_with_bytes(bytes, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_bytes(bytes, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts_with_bytes(bytes, "GIF8"sv)) return "image/gif";
  if (bytes.size() >= 12 && starts_with_bytes(bytes, "RIFF"sv) && starts_with_bytes(bytes.subspan(8), "WEBP"sv)) {
    return "image/webp";
  }
  if (starts_with_bytes(bytes, "wOF2"sv)) return "font/woff2";
  if (starts_with_bytes(bytes, "wOFF"sv)) return "font/woff";
  return "application/octet-stream";
}

}  // namespace

std::string render_content_security_policy(const CspDirectives& directives, std::span<const PolicyHash> hashes) {
  CspDirectives completed = directives;
  for (const PolicyHash& hash : hashes) {
    const std::string_view name = hash.kind == PolicyHashKind::script ? "script-src" : "style-src";
    auto it = std::find_if(completed.begin(), completed.end(), [&](const auto& d) { return d.first == name; });
    if (it == completed.end()) {
      completed.emplace_back(std::string(name), std::string(hash.source));
    } else {
      it->second += ' ';
      it->second += hash.source;
    }
  }
  std::string text;
  for (const auto& [name, sources] : completed) {
    if (!text.empty()) text += "; ";
    text += name;
    text += ' ';
    text += sources;
  }
  return text;
}

std::string asset_path_of(std::string_view target) {
  target = target.substr(0, target.find_first_of("?#"));
  if (target.ends_with('/')) target.remove_suffix(1);
  std::string path = support::percent_decode(target);
  if (path.empty()) return "index.html";
  if (path.starts_with('/')) path.erase(0, 1);
  return path;
}

std::string content_type_of(std::string_view key, std::span<const std::uint8_t> bytes) {
  struct Known {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr std::array<Known, 16> known{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"ico", "image/vnd.microsoft.icon"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"ttf", "font/ttf"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"wasm", "application/wasm"},
  }};
  const std::string_view extension = extension_of(key);
  for (const Known& entry : known) {
    if (entry.extension == extension) return std::string(entry.type);
  }
  return std::string(sniffed_type(bytes));
}

std::expected<ServedAsset, std::string> serve_asset(const AssetSource& assets, const CspDirectives& policy,
                                                    std::string_view target) {
  const std::string path = asset_path_of(target);
  const std::array<std::string, 4> candidates{
      "/" + path,
      "/" + path + ".html",
      "/" + path + "/index.html",
      "/index.html",
  };
  for (const std::string& key : candidates) {
    auto bytes = assets.find(key);
    if (!bytes) continue;
    ServedAsset served{.key = key, .bytes = std::move(*bytes), .content_type = {}, .content_security_policy = {}};
    served.content_type = content_type_of(key, served.bytes);
    if (key.ends_with(".html")) {
      served.content_security_policy = render_content_security_policy(policy, assets.page_policy_hashes(key));
    }
    return served;
  }
  return std::unexpected("asset not found: " + path);
}

}  // namespace brindlemoor::platform
