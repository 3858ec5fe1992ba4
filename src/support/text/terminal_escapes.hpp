#pragma once
// Terminal escape sequences dropped from what a program printed, for the
// readers that want its text as text; what a screen would show of it is the
// terminal screen model's to say.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brindlemoor::support {

// The sequences an ESC starts.
enum class EscapeForms : std::uint8_t {
  // A control sequence: ESC "[" up to and including the first character
  // from "@" to "~"; else ESC and the one character after it.
  control_sequences,
  // The same, and an operating system command (a title, a link): ESC "]"
  // up to and including BEL or ESC "\".
  with_os_commands,
  // What a reader that shows text to a person drops without knowing the
  // forms: ESC and everything after it up to and including the first ASCII
  // letter (the end of the text without one).
  through_first_letter,
};

// The index just past the sequence whose ESC is at `at`; the end of the text
// when the text ends inside it.
std::size_t escape_sequence_end(std::string_view text, std::size_t at, EscapeForms forms);

// The text without its escape sequences; everything else is kept as it is.
std::string remove_escape_sequences(std::string_view text, EscapeForms forms);

}  // namespace brindlemoor::support
