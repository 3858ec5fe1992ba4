#include "terminals/sessions/terminal_output.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "support/text/utf8.hpp"
#include "terminals/output/codex_update_notice.hpp"
#include "terminals/output/control_strings.hpp"

#include <optional>
#include <utility>

namespace brindlemoor::terminals {
namespace {

constexpr std::string_view replacement_text = "\xEF\xBF\xBD";

void apply_pending_agent_session_id(TerminalSessionState& session) {
  auto pending = std::exchange(session.pending_agent_session_id, PendingAgentSessionId{});
  auto& current = session.launch.agent_session_id;
  switch (pending.kind) {
    case PendingAgentSessionId::Kind::none:
      return;
    case PendingAgentSessionId::Kind::clear:
      current.reset();
      return;
    case PendingAgentSessionId::Kind::text:
      // An id shortened on screen keeps the full id it begins.
      if (!current || !current->starts_with(pending.text)) current = std::move(pending.text);
      session.has_user_input = true;
      return;
  }
}

}  // namespace

void append_terminal_text(TerminalSessionState& session, std::string_view text) {
  const bool capturing = session.title_capture.state != TitleCapture::State::off;
  std::optional<std::string> new_name;
  if (capturing) {
    capture_control_strings(
        {session.title_capture, session.title_after_escape, session.pending_agent_session_id, session.keep_name}, text,
        new_name);
  }
  if (new_name) {
    session.launch.name = std::move(*new_name);
    // The typed prompt no longer names this terminal.
    session.prompt_title_tracker.reset();
  }
  if (capturing) apply_pending_agent_session_id(session);

  session.output.append(text);
  session.screen->take(text);
  // Handed to the subscribers that take the text by the reader, once it has
  // let go of the session.
  if (session.output_fan_out && session.output_fan_out->takes_text()) session.handed_text.append(text);
  if (session.output.size() > max_kept_output_bytes) {
    const std::size_t cut =
        session.output.size() - support::cut_to_last_bytes(session.output, max_kept_output_bytes).size();
    session.output.drop_front(cut);
    session.output_base += cut;
  }
  // Read off the screen while the notice may still stand there: it stays
  // once seen.
  if (!session.codex_update_available && agents::agent_terminal_facts(session.launch.kind).announces_updates) {
    session.codex_update_available = shows_codex_update_notice(session.screen->text_for_prompts());
  }
}

void append_terminal_bytes(TerminalSessionState& session, std::string& carry, std::string_view bytes, bool flush) {
  // Only the start of a character cut by the end of the last read is copied
  // before it is appended.
  std::string joined;
  std::string_view rest = bytes;
  if (!carry.empty()) {
    joined = std::exchange(carry, {}) + std::string(bytes);
    rest = joined;
  }
  while (!rest.empty()) {
    const support::Utf8Check check = support::check_utf8(rest);
    if (check.valid) {
      append_terminal_text(session, rest);
      rest = {};
      break;
    }
    if (check.valid_up_to > 0) {
      append_terminal_text(session, rest.substr(0, check.valid_up_to));
      rest.remove_prefix(check.valid_up_to);
    }
    if (!check.error_length) break;  // a character still arriving
    append_terminal_text(session, replacement_text);
    rest.remove_prefix(*check.error_length);
  }
  carry.assign(rest);
  if (flush && !carry.empty()) {
    append_terminal_text(session, support::decode_lossy(carry));
    carry.clear();
  }
}

void note_submitted_input(TerminalSessionState& session) {
  session.submit_offset = session.output_base + session.output.size();
  session.screen->note_submitted(session.submit_offset);
}

void finish_terminal_if_done(TerminalSessionState& session) {
  if (!session.child_exited || !session.reader_finished) return;
  session.status = TerminalStatus::exited;
  session.pid.reset();
  session.input_writer.reset();
  session.child_killer.reset();
}

}  // namespace brindlemoor::terminals
