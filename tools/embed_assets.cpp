// Build-time generator: compresses every file of the front-end folder with
// Brotli into a C++ table of the asset keys and their bytes, with the
// content-security-policy hash of each script.
//
//   bm_embed_assets <front-end folder> <output .cpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace {

namespace fs = std::filesystem;

struct Asset {
  std::string key;  // "/assets/shell.js"
  std::vector<std::uint8_t> compressed;
  std::string script_hash;  // for scripts only: "'sha256-<base64>'"
};

bool read_file(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

bool compress(const std::string& bytes, std::vector<std::uint8_t>& out) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  out.resize(size);
  const auto* input = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(), input, &size,
                            out.data()) == BROTLI_FALSE) {
    return false;
  }
  out.resize(size);
  return true;
}

std::string script_hash(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length)) + "'";
}

bool is_script(const fs::path& path) { return path.extension() == ".js" || path.extension() == ".mjs"; }

std::string render(const std::vector<Asset>& assets) {
  std::ostringstream out;
  out << "// Generated at build time from the front-end folder by bm_embed_assets; do not edit.\n"
         "#include \"app/startup/embedded_assets.hpp\"\n\n"
         "namespace brindlemoor::app {\nnamespace {\n\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "// " << assets[i].key << "\nconstexpr std::uint8_t asset_" << i << "[] = {";
    for (std::size_t b = 0; b < assets[i].compressed.size(); ++b) {
      out << (b % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(assets[i].compressed[b]) << ",";
    }
    out << "\n};\n\n";
  }
  out << "constexpr platform::AssetEntry entries[] = {\n";
  for (std::size_t i = 0; i < assets.size(); ++i) out << "    {\"" << assets[i].key << "\", asset_" << i << "},\n";
  out << "};\n\n";

  std::vector<std::string> hashes;
  std::vector<std::string> pages;
  for (const Asset& asset : assets) {
    if (!asset.script_hash.empty()) hashes.push_back(asset.script_hash);
    if (asset.key.ends_with(".html")) pages.push_back(asset.key);
  }
  if (!hashes.empty()) {
    out << "constexpr platform::PolicyHash all_page_hashes[] = {\n";
    for (const std::string& hash : hashes) out << "    {platform::PolicyHashKind::script, \"" << hash << "\"},\n";
    out << "};\n\n";
  }
  // The pages hold no inline scripts or styles, so none has hashes of its own.
  if (!pages.empty()) {
    out << "constexpr PagePolicyHashes page_hashes[] = {\n";
    for (const std::string& page : pages) out << "    {\"" << page << "\", {}},\n";
    out << "};\n\n";
  }
  out << "}  // namespace\n\n"
         "const EmbeddedAssetData& embedded_asset_data() {\n"
         "  static constexpr EmbeddedAssetData data{entries, "
      << (hashes.empty() ? "{}" : "all_page_hashes") << ", " << (pages.empty() ? "{}" : "page_hashes")
      << "};\n  return data;\n}\n\n}  // namespace brindlemoor::app\n";
  return out.str();
}

bool is_safe_key(const std::string& key) {
  return std::none_of(key.begin(), key.end(),
                      [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bm_embed_assets <front-end folder> <output .cpp>\n");
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path output = argv[2];

  std::vector<Asset> assets;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file()) continue;
    Asset asset;
    asset.key = "/" + it->path().lexically_relative(root).generic_string();
    if (!is_safe_key(asset.key)) {
      std::fprintf(stderr, "bm_embed_assets: unusable file name %s\n", asset.key.c_str());
      return 1;
    }
    std::string bytes;
    if (!read_file(it->path(), bytes) || !compress(bytes, asset.compressed)) {
      std::fprintf(stderr, "bm_embed_assets: cannot embed %s\n", it->path().c_str());
      return 1;
    }
    if (is_script(it->path())) asset.script_hash = script_hash(bytes);
    assets.push_back(std::move(asset));
  }
  if (error) {
    std::fprintf(stderr, "bm_embed_assets: cannot read %s: %s\n", root.c_str(), error.message().c_str());
    return 1;
  }
  // Byte order, as the table's lookup expects.
  std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.key < b.key; });

  const fs::path partial = output.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << render(assets);
    if (!out.flush()) {
      std::fprintf(stderr, "bm_embed_assets: cannot write %s\n", partial.c_str());
      return 1;
    }
  }
  fs::rename(partial, output, error);
  if (error) {
    std::fprintf(stderr, "bm_embed_assets: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
