#pragma once
// Keystrokes and pasted text into a running terminal, and its size. Input is
// also followed for the line that names an agent terminal after its first
// real request.

#include "ipc/command_error.hpp"
#include "terminals/sessions/terminal_registry.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace brindlemoor::terminals {

inline constexpr std::size_t max_terminal_input_bytes = 65'536;

// Input that submits a line or interrupts (it holds Ctrl+C, LF or CR): what
// the terminal's screen shows then was there before the input.
bool interrupts_or_submits(std::string_view data);

// A full-screen program takes text that comes with its Enter in one read as
// a paste, the Enter part of it: text sent with the Enter that submits it
// goes in first, and the Enter on its own once the program has shown
// something since (the echo of the text), at most this long after the text
// when it shows nothing; never sooner than the agent kind's submit pause.
inline constexpr std::chrono::milliseconds submit_echo_wait{250};

// Whether the data reached the terminal: false (no error) for an unknown,
// ended or stopped terminal. INVALID_TERMINAL_REQUEST for more than 64 KiB,
// TERMINAL_OPERATION_FAILED when the write fails. Data that ends with line
// ends after text that shows is written as the text and then its line ends
// (submit_echo_wait).
std::expected<bool, ipc::CommandError> terminal_write_prompt_input(TerminalRegistry& registry,
                                                                   const std::string& terminal_id,
                                                                   std::string_view data);

// Stores the size and resizes the pseudo terminal (a stopped copy has none);
// TERMINAL_NOT_FOUND for an unknown terminal, TERMINAL_OPERATION_FAILED when
// the resize fails (the stored size is kept). The size is not checked here.
std::expected<void, ipc::CommandError> resize_terminal_session(TerminalRegistry& registry,
                                                               const std::string& terminal_id, std::uint16_t cols,
                                                               std::uint16_t rows);

}  // namespace brindlemoor::terminals
