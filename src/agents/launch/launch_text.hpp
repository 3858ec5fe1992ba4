#pragma once
// The rules that the texts of a launch must satisfy: profile texts and
// program names, arguments, environment entries, and the stricter rule for
// texts that a command interpreter would read.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brindlemoor::agents {

// Breaks the launch text rule: empty, or holds NUL, carriage return or line feed.
bool has_forbidden_text_characters(std::string_view text);

// The argument rule: no NUL (an empty argument is allowed).
bool text_has_no_nul(std::string_view text);

// The first NUL, carriage return or line feed of the text, if any.
std::optional<char> bytes_have_forbidden_characters(std::string_view text);

// The launch text rule and, with `interpreter_safe`, none of the characters
// a command interpreter gives a meaning: & | < > ^ ( ) % ! " ' `.
bool validate_launch_text(std::string_view text, bool interpreter_safe);

// Whether any argument (an empty one included) breaks the interpreter-safe rule.
bool has_argument_unsafe_for_interpreter(std::span<const std::string> args);

// The name obeys the launch text rule and holds no "="; the value holds no
// NUL, carriage return or line feed (it may be empty).
bool is_valid_environment_entry(std::string_view name, std::string_view value);

}  // namespace brindlemoor::agents
