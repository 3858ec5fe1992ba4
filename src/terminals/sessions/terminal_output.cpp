#include "terminals/sessions/terminal_output.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "support/text/utf8.hpp"
#include "terminals/output/codex_update_notice.hpp"
#include "terminals/output/control_strings.hpp"
#include "terminals/output/prompt_questions.hpp"
#include "terminals/output/viewer_pace.hpp"

#include <functional>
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

namespace {

// Whether a slice's status is the one stored or the one the screen shows,
// which takes reading the screen: only an answer needs it.
enum class Judged : std::uint8_t { stored, shown };

// The session's state, without any output, continuing at its end.
TerminalOutputSlice state_slice(const TerminalSessionState& session, Judged judged) {
  TerminalOutputSlice slice;
  slice.offset = session.output_base + session.output.size();
  slice.name = session.launch.name;
  slice.exit_code = session.exit_code;
  slice.pid = session.pid;
  slice.cols = session.cols;
  slice.rows = session.rows;
  slice.status = judged == Judged::shown ? shown_status(session) : session.status;
  return slice;
}

// Where the kept output goes on from the absolute `offset`; none when the
// reader must start again from the whole of it (the offset was cut from
// the front, lies ahead of the output or inside a character).
std::optional<std::size_t> continued_at(const TerminalSessionState& session, std::optional<std::uint64_t> offset) {
  const std::uint64_t end = session.output_base + session.output.size();
  if (!offset || *offset < session.output_base || *offset > end) return std::nullopt;
  const auto at = static_cast<std::size_t>(*offset - session.output_base);
  if (at < session.output.size() && support::is_continuation_byte(session.output[at])) return std::nullopt;
  return at;
}

TerminalOutputSlice slice_since_offset(const TerminalSessionState& session, std::optional<std::uint64_t> offset,
                                       Judged judged) {
  TerminalOutputSlice slice = state_slice(session, judged);
  if (const auto at = continued_at(session, offset)) {
    slice.data = session.output.substr(*at);
  } else {
    slice.data = session.output;
    slice.reset = true;
  }
  return slice;
}

std::function<bool(const ScreenText&)> question_judge(const TerminalSessionState& session) {
  return [&kind = session.launch.kind](const ScreenText& screen) { return question_stands(screen, kind); };
}

}  // namespace

TerminalStatus detect_prompt_status(const TerminalSessionState& session) {
  return question_stands(session.screen->text_for_prompts(), session.launch.kind) ? TerminalStatus::waiting_input
                                                                                  : TerminalStatus::running;
}

TerminalStatus shown_status(const TerminalSessionState& session, bool paced) {
  // Waiting for input is never stored: it is read off the screen, again only
  // once the screen has changed.
  if (session.status != TerminalStatus::running) return session.status;
  const auto judge = question_judge(session);
  const bool standing = paced ? session.screen->judged_at_pace(judge) : session.screen->judged(judge);
  return standing ? TerminalStatus::waiting_input : TerminalStatus::running;
}

std::optional<std::chrono::steady_clock::time_point> judgement_owed_at(const TerminalSessionState& session) {
  if (session.status != TerminalStatus::running) return std::nullopt;
  return session.screen->judgement_owed_at();
}

bool owed_status_differs(const TerminalSessionState& session) {
  return session.status == TerminalStatus::running && session.screen->owed_judgement_differs(question_judge(session));
}

TerminalOutputSlice terminal_output_since_offset(const TerminalSessionState& session,
                                                 std::optional<std::uint64_t> offset) {
  return slice_since_offset(session, offset, Judged::shown);
}

TerminalOutputSlice state_without_output(const TerminalSessionState& session) {
  return state_slice(session, Judged::shown);
}

OutputLook look_at_output(const TerminalSessionState& session, std::optional<std::uint64_t> offset, OutputReader reader,
                          bool may_gather) {
  const auto pace =
      reader == OutputReader::viewer && session.output_fan_out ? session.output_fan_out->find<ViewerPace>() : nullptr;
  // A window that gathers is answered after another look, so no slice is
  // copied out of the kept output for this one.
  if (pace && may_gather && session.status == TerminalStatus::running && continued_at(session, offset) &&
      pace->worth_gathering(*offset, session.output_base + session.output.size())) {
    return OutputLook{{}, pace};
  }
  OutputLook seen{slice_since_offset(session, offset, Judged::stored), nullptr};
  // Every slice ends at the end of the output, so a slice built and not
  // answered (nothing new yet) marks the window as caught up, which it is.
  if (pace) pace->viewed(seen.slice.offset);
  return seen;
}

}  // namespace brindlemoor::terminals
