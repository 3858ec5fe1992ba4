#include "runs/output/run_output_cleaning.hpp"

#include <algorithm>

#include "support/text/terminal_escapes.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::runs {

std::string clean_run_output(std::string_view output) {
  std::string text =
      support::decode_lossy(support::remove_escape_sequences(output, support::EscapeForms::with_os_commands));
  std::erase(text, '\r');
  return text;
}

}  // namespace brindlemoor::runs
