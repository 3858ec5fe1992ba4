#pragma once
// Text kept compressed in the database where its bytes, not the work of
// packing them, are what a reader waits for: a large value spans many pages,
// and reading them costs more than unpacking a few.

#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::storage {

// One compressed frame holding `text`.
std::string compress_text(std::string_view text);

// The text of a frame compress_text made; none for bytes that are not one,
// or that would unpack to more than `most` bytes.
std::optional<std::string> decompress_text(std::string_view frame, std::size_t most);

}  // namespace brindlemoor::storage
