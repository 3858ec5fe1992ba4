#pragma once
// The title of an agent terminal, taken from the first real request the user
// types into it: a small line editor follows the raw input (keys, cursor
// movement, deletions, escape sequences, bracketed paste), and a submitted
// line becomes a short title unless it is no request (an answer to the
// agent's question, a slash command, too few letters).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::terminals {

struct PromptTitleTracker {
  std::u32string line;  // at most 4,096 characters
  std::size_t cursor = 0;
  // The characters after ESC of the sequence being collected.
  std::optional<std::u32string> escape;
  bool in_control_string = false;  // inside an OSC, DCS, PM or APC string
  bool after_escape = false;       // inside such a string, the previous character was ESC
  bool bracketed_paste = false;
  bool untracked = false;  // edited in a way the model cannot follow
  bool done = false;

  bool operator==(const PromptTitleTracker&) const = default;
};

// Handles the text's characters in order until a title is derived; the title,
// or none when the text ends first (or the tracker is already done).
std::optional<std::string> feed_prompt_title_tracker(PromptTitleTracker& tracker, std::string_view text);

// Inserts at the cursor; a full line marks the tracker untracked instead.
void push_prompt_title_char(PromptTitleTracker& tracker, char32_t c);

// The first `length` bytes (a character boundary); a longer length changes nothing.
std::string truncate_prompt_title_text(std::string text, std::size_t length);

}  // namespace brindlemoor::terminals
