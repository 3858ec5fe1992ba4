#include "app/startup/embedded_assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace brindlemoor::app {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A Brotli stream of uncompressed meta-blocks (RFC 7932): enough to cover
// streams longer than one input piece without an encoder.
class StoredBrotli {
 public:
  explicit StoredBrotli(const std::string& content) {
    bits(0, 1);  // WBITS: 16
    for (std::size_t at = 0; at < content.size(); at += 65536) {
      const std::size_t length = std::min<std::size_t>(65536, content.size() - at);
      bits(0, 1);            // ISLAST
      bits(0, 2);            // MNIBBLES: 4
      bits(length - 1, 16);  // MLEN - 1
      bits(1, 1);            // ISUNCOMPRESSED
      flush();
      bytes_.insert(bytes_.end(), content.begin() + static_cast<std::ptrdiff_t>(at),
                    content.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    bits(1, 1);  // ISLAST
    bits(1, 1);  // ISLASTEMPTY
    flush();
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  void bits(std::size_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used_ == 0) bytes_.push_back(0);
      bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (((value >> i) & 1U) << used_));
      used_ = (used_ + 1) % 8;
    }
  }
  void flush() { used_ = 0; }

  std::vector<std::uint8_t> bytes_;
  int used_ = 0;
};

TEST(EmbeddedAssets, DecodingTakesWholeStreamsOnly) {
  std::string content;
  for (int i = 0; content.size() < 70000; ++i) content += "line " + std::to_string(i) + "\n";
  const StoredBrotli stream(content);
  ASSERT_GT(stream.bytes().size(), 3 * 4096U);

  auto decoded = decode_brotli(stream.bytes());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(text_of(*decoded), content);

  const std::span<const std::uint8_t> whole = stream.bytes();
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{4097}, whole.size() - 1}) {
    EXPECT_FALSE(decode_brotli(whole.first(cut))) << "cut at " << cut;
  }
  const std::string garbage = "not a brotli stream at all";
  EXPECT_FALSE(decode_brotli({reinterpret_cast<const std::uint8_t*>(garbage.data()), garbage.size()}));
}

TEST(EmbeddedAssets, TableFindsKeysExactlyAndRefusesDamagedEntries) {
  const StoredBrotli page("<title>x</title>");
  std::vector<std::uint8_t> cut = page.bytes();
  cut.pop_back();
  const platform::AssetEntry entries[] = {{"/a.html", page.bytes()}, {"/b.html", cut}};
  const platform::PolicyHash all[] = {{platform::PolicyHashKind::script, "'sha256-1'"}};
  const platform::PolicyHash own[] = {{platform::PolicyHashKind::style, "'sha256-2'"}};
  const PagePolicyHashes pages[] = {{"/a.html", own}, {"/b.html", {}}};
  const EmbeddedAssetData data{entries, all, pages};
  const EmbeddedAssetTable table(data);

  EXPECT_EQ(text_of(*table.find("/a.html")), "<title>x</title>");
  EXPECT_FALSE(table.find("/b.html"));  // cut short
  EXPECT_FALSE(table.find("/A.html"));
  EXPECT_FALSE(table.find("/a.html/"));
  EXPECT_FALSE(table.find("a.html"));
  EXPECT_EQ(table.list().size(), 2U);

  const auto hashes_of = [&](std::string_view page_key) {
    std::vector<std::string_view> sources;
    for (const auto& hash : table.page_policy_hashes(page_key)) sources.push_back(hash.source);
    return sources;
  };
  EXPECT_EQ(hashes_of("/a.html"), (std::vector<std::string_view>{"'sha256-1'", "'sha256-2'"}));
  EXPECT_EQ(hashes_of("/b.html"), std::vector<std::string_view>{"'sha256-1'"});
  EXPECT_EQ(hashes_of("/other.html"), std::vector<std::string_view>{"'sha256-1'"});
}

std::string script_hash(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  unsigned char encoded[64];
  const int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length)) + "'";
}

TEST(EmbeddedAssets, TheBuiltInFrontEndHasBothPagesAndAHashPerScript) {
  const EmbeddedAssetTable table;

  const std::string main_page = text_of(table.find("/index.html").value());
  EXPECT_NE(main_page.find("<title>Brindlemoor</title>"), std::string::npos);
  EXPECT_NE(main_page.find(R"(<div id="root"></div>)"), std::string::npos);
  const std::string voice_page = text_of(table.find("/dictation.html").value());
  EXPECT_NE(voice_page.find("<title>Brindlemoor Voice</title>"), std::string::npos);
  EXPECT_NE(voice_page.find(R"(<div id="root" class="dictation-window"></div>)"), std::string::npos);

  std::vector<std::string> keys;
  std::vector<std::string> expected_hashes;
  for (const auto& entry : table.list()) {
    keys.emplace_back(entry.key);
    if (entry.key.ends_with(".js") || entry.key.ends_with(".mjs")) {
      expected_hashes.push_back(script_hash(table.find(entry.key).value()));
    }
  }
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_FALSE(expected_hashes.empty());

  std::vector<std::string> hashes;
  for (const auto& hash : table.page_policy_hashes("/index.html")) {
    EXPECT_EQ(hash.kind, platform::PolicyHashKind::script);
    EXPECT_EQ(hash.source.size(), 53U);
    hashes.emplace_back(hash.source);
  }
  std::sort(hashes.begin(), hashes.end());
  std::sort(expected_hashes.begin(), expected_hashes.end());
  EXPECT_EQ(hashes, expected_hashes);
  EXPECT_EQ(table.page_policy_hashes("/dictation.html").size(), hashes.size());
}

}  // namespace
}  // namespace brindlemoor::app
