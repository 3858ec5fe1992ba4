#include "app/startup/embedded_assets.hpp"

#include <algorithm>
#include <memory>

#include <brotli/decode.h>

namespace brindlemoor::app {
namespace {

constexpr std::size_t piece_size = 4096;

template <class Table>
auto find_by_key(const Table& table, std::string_view key,
                 std::string_view (*key_of)(const typename Table::value_type&)) -> const typename Table::value_type* {
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [&](const auto& entry, std::string_view wanted) { return key_of(entry) < wanted; });
  return it != table.end() && key_of(*it) == key ? &*it : nullptr;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> output;
  output.reserve(stored.size());
  std::uint8_t window[piece_size];
  std::size_t offset = 0;
  std::size_t available_in = 0;
  const std::uint8_t* next_in = nullptr;
  for (;;) {
    if (available_in == 0 && offset < stored.size()) {
      next_in = stored.data() + offset;
      available_in = std::min(piece_size, stored.size() - offset);
      offset += available_in;
    }
    std::size_t available_out = sizeof window;
    std::uint8_t* next_out = window;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    output.insert(output.end(), window, next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return output;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (offset >= stored.size()) return std::nullopt;  // the stream was cut short
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::find(std::string_view key) const {
  const auto* entry = find_by_key(
      data_.entries, key, +[](const platform::AssetEntry& e) { return e.key; });
  if (entry == nullptr) return std::nullopt;
  return decode_brotli(entry->stored);
}

std::vector<platform::PolicyHash> EmbeddedAssetTable::page_policy_hashes(std::string_view page_key) const {
  std::vector<platform::PolicyHash> hashes(data_.all_page_hashes.begin(), data_.all_page_hashes.end());
  const auto* page = find_by_key(
      data_.page_hashes, page_key, +[](const PagePolicyHashes& p) { return p.page; });
  if (page != nullptr) hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
  return hashes;
}

}  // namespace brindlemoor::app
