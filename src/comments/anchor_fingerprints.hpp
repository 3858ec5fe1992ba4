#pragma once
// The fingerprints that let a comment find its lines again without keeping
// their text: a block of lines hashed twice over its bytes, a per-line hash,
// and a rolling signature whose value for any window of lines is read off
// one prefix table of the whole content. Every client that writes anchors
// computes them this way, since an anchor written by one is re-located by
// another; all arithmetic is unsigned 32-bit and wraps.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::comments {

inline constexpr std::uint32_t fnv_prime = 16'777'619U;
inline constexpr std::uint32_t first_fingerprint_seed = 2'166'136'261U;
inline constexpr std::uint32_t second_fingerprint_seed = 2'169'136'261U;
inline constexpr std::uint32_t signature_base = 1'000'003U;

// Content as the editor counts it: CR LF and lone CR read as LF, split on LF,
// so that a final LF gives a last empty line.
struct CommentLines {
  std::unique_ptr<const std::string> text;  // owned, so that the views survive a move
  std::vector<std::string_view> lines;
};
CommentLines split_comment_lines(std::string_view content);

// Columns count UTF-16 code units, as the editor does; each byte of an
// ill-formed sequence counts as one.
std::size_t utf16_length(std::string_view text);

// "<lines>:<bytes>:<h1>:<h2>" over the lines joined with LF; "0:0:811c9dc5:814a6485" for none.
std::string line_block_fingerprint(std::span<const std::string_view> lines);

// The UTF-8 bytes of the lines joined with LF, without hashing them.
std::size_t line_block_bytes(std::span<const std::string_view> lines);

// FNV-1a over the characters of the line's own fingerprint text.
std::uint32_t line_hash(std::string_view line);

// "<n>:<value in lower-case hex>" of the lines taken alone.
std::string selected_lines_signature(std::span<const std::string_view> lines);

// A signature text read back as its line count and value.
struct SignatureValue {
  std::uint32_t lines = 0;
  std::uint32_t value = 0;
  friend bool operator==(const SignatureValue&, const SignatureValue&) = default;
};
std::optional<SignatureValue> parse_signature(std::string_view text);

// The prefix table of per-line hashes of the whole content, from which the
// signature of any window comes in constant time.
class SignatureTable {
 public:
  explicit SignatureTable(std::span<const std::string_view> lines);

  // Lines `first`..`first + count - 1`, 1-based, which must lie in the content.
  SignatureValue window(std::size_t first, std::size_t count) const;

 private:
  std::vector<std::uint32_t> prefix_;  // prefix_[k]: the first k lines
  std::vector<std::uint32_t> powers_;  // powers_[n]: the base to the n
};

}  // namespace brindlemoor::comments
