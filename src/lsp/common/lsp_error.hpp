#pragma once
// The language-server operations fail with one short text.

#include <expected>
#include <string>
#include <string_view>

namespace brindlemoor::lsp {

inline std::unexpected<std::string> lsp_error(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace brindlemoor::lsp
