#pragma once
// Keystrokes and pasted text into a running terminal, and its size. Input is
// also followed for the line that names an agent terminal after its first
// real request.

#include "ipc/command_error.hpp"
#include "terminals/sessions/terminal_registry.hpp"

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

// Whether the data reached the terminal: false (no error) for an unknown,
// ended or stopped terminal. INVALID_TERMINAL_REQUEST for more than 64 KiB,
// TERMINAL_OPERATION_FAILED when the write fails.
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
