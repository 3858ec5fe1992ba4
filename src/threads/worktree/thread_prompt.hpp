#pragma once
// What a thread's agent receives for one message: the message, then the
// skills the user assigned to the thread, within a prompt budget; and the
// title a new thread takes from its first message.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capabilities/store/capability_store.hpp"

namespace brindlemoor::threads {

inline constexpr std::size_t max_thread_prompt_bytes = 19500;

// The first non-blank line, trimmed, cut to 80 characters with "…" when
// longer; "New thread" when there is none.
std::string derive_thread_title(std::string_view display_text);

// Whether a title is one creation gives, which the first message replaces.
bool is_placeholder_thread_title(std::string_view title);

// The skill ids of the thread's enabled skill bindings, in binding order.
std::vector<std::string> select_thread_skill_ids(std::span<const capabilities::CapabilityBinding> bindings,
                                                 std::string_view thread_id);

// The enabled skills among `selected`, in the order of `skills`.
std::vector<const capabilities::Skill*> filter_selected_skills(std::span<const capabilities::Skill> skills,
                                                               std::span<const std::string> selected);

// Each appends its block and answers true, or leaves the prompt as it was
// and answers false when the block would take it past the budget.
bool append_assigned_skills_header(std::string& prompt, std::span<const capabilities::Skill* const> skills);
bool append_skill_block(std::string& prompt, const capabilities::Skill& skill);

// The trimmed message with the header and one block per chosen skill; none
// when the whole would pass the budget.
std::optional<std::string> build_thread_prompt(std::string_view trimmed_message,
                                               std::span<const capabilities::Skill* const> skills);

}  // namespace brindlemoor::threads
