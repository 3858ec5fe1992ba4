#pragma once
// The system clipboard, for plain text.

#include "platform/desktop/desktop_error.hpp"

#include <expected>
#include <string_view>

namespace brindlemoor::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces what the clipboard holds with `text` (UTF-8); an empty text is a value too.
  virtual std::expected<void, DesktopError> write_text(std::string_view text) = 0;
};

}  // namespace brindlemoor::platform
