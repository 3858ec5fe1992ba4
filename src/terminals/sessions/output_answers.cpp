#include "terminals/sessions/output_answers.hpp"

#include "support/text/utf8.hpp"
#include "terminals/output/prompt_questions.hpp"
#include "terminals/output/viewer_pace.hpp"

#include <algorithm>
#include <chrono>
#include <functional>

namespace brindlemoor::terminals {
namespace {

constexpr std::uint64_t max_wait_ms = 15'000;

// Whether a slice's status is the one stored or the one the screen shows,
// which takes reading the screen: only an answer needs it.
enum class Judged : std::uint8_t { stored, shown };

// The session's state, without any output, continuing at its end.
TerminalOutputSlice state_slice(const TerminalSessionState& session, Judged judged = Judged::shown) {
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

TerminalOutputSlice missing_terminal_slice(std::optional<std::uint64_t> offset) {
  TerminalOutputSlice slice;
  slice.offset = offset.value_or(0);
  slice.status = TerminalStatus::exited;
  return slice;
}

}  // namespace

TerminalStatus detect_prompt_status(const TerminalSessionState& session) {
  return question_stands(session.screen->text_for_prompts(), session.launch.kind) ? TerminalStatus::waiting_input
                                                                                  : TerminalStatus::running;
}

namespace {

std::function<bool(const ScreenText&)> question_judge(const TerminalSessionState& session) {
  return [&kind = session.launch.kind](const ScreenText& screen) { return question_stands(screen, kind); };
}

// As shown_status; `paced`: read off a screen that keeps changing at the screen's pace.
TerminalStatus status_off_screen(const TerminalSessionState& session, bool paced) {
  // Waiting for input is never stored: it is read off the screen, again only
  // once the screen has changed.
  if (session.status != TerminalStatus::running) return session.status;
  const auto judge = question_judge(session);
  const bool standing = paced ? session.screen->judged_at_pace(judge) : session.screen->judged(judge);
  return standing ? TerminalStatus::waiting_input : TerminalStatus::running;
}

}  // namespace

TerminalStatus shown_status(const TerminalSessionState& session) { return status_off_screen(session, false); }

TerminalOutputSlice terminal_output_since_offset(const TerminalSessionState& session,
                                                 std::optional<std::uint64_t> offset) {
  return slice_since_offset(session, offset, Judged::shown);
}

namespace {

enum class OutputReader : std::uint8_t { any, viewer };

struct Look {
  TerminalOutputSlice slice;  // empty while gathering
  // The window's pace when the window's answer should gather more output
  // first (ViewerPace::worth_gathering); the window is then not marked as
  // having taken any output.
  std::shared_ptr<ViewerPace> gathering;
};

// The output after the offset as the session holds it now, the status as
// stored; a slice for the window marks the window as caught up unless it is
// to gather more first, which only a window that may wait does.
Look look(const TerminalSession& session, std::optional<std::uint64_t> offset, OutputReader reader,
          bool may_gather = false) {
  return session.locked([&](const TerminalSessionState& state) {
    const auto pace =
        reader == OutputReader::viewer && state.output_fan_out ? state.output_fan_out->find<ViewerPace>() : nullptr;
    // A window that gathers is answered after another look, so no slice is
    // copied out of the kept output for this one.
    if (pace && may_gather && state.status == TerminalStatus::running && continued_at(state, offset) &&
        pace->worth_gathering(*offset, state.output_base + state.output.size())) {
      return Look{{}, pace};
    }
    Look seen{slice_since_offset(state, offset, Judged::stored), nullptr};
    // Every slice ends at the end of the output, so a slice built and not
    // answered (nothing new yet) marks the window as caught up, which it is.
    if (pace) pace->viewed(seen.slice.offset);
    return seen;
  });
}

// The slice as answered: a running terminal's status read off its screen,
// for a window at the screen's pace. Only answers read the screen, not the
// looks that find nothing new. The stored status stays the slice's own: one
// that ended since the look must not show as ended with output still to
// come.
TerminalOutputSlice answered(const TerminalSession& session, TerminalOutputSlice slice, OutputReader reader) {
  if (slice.status == TerminalStatus::running && session.locked([&](const TerminalSessionState& state) {
        return status_off_screen(state, reader == OutputReader::viewer);
      }) == TerminalStatus::waiting_input) {
    slice.status = TerminalStatus::waiting_input;
  }
  return slice;
}

// When a window was answered a status its screen's pace left standing, the
// judgement owed then falls due.
std::optional<std::chrono::steady_clock::time_point> judgement_owed_at(const TerminalSession& session) {
  return session.locked([](const TerminalSessionState& state) -> std::optional<std::chrono::steady_clock::time_point> {
    if (state.status != TerminalStatus::running) return std::nullopt;
    return state.screen->judgement_owed_at();
  });
}

bool owed_status_differs(const TerminalSession& session) {
  return session.locked([](const TerminalSessionState& state) {
    return state.status == TerminalStatus::running && state.screen->owed_judgement_differs(question_judge(state));
  });
}

bool answers_at_once(const TerminalOutputSlice& slice) {
  return !slice.data.empty() || slice.reset || slice.status == TerminalStatus::exited ||
         slice.status == TerminalStatus::unavailable;
}

TerminalOutputSlice wait_for_exit_or_output(TerminalRegistry& registry, const std::string& terminal_id,
                                            std::optional<std::uint64_t> offset, std::uint64_t wait_ms,
                                            const std::optional<support::Uuid>& instance, OutputReader reader) {
  const auto cap = std::chrono::milliseconds(std::min(wait_ms, max_wait_ms));
  const auto deadline = std::chrono::steady_clock::now() + cap;
  while (true) {
    // Looked up again after each wake: a stop or a restart meanwhile answers
    // for what the id holds now.
    const auto session = registry.find(terminal_id, instance);
    if (!session) return missing_terminal_slice(offset);
    const std::uint64_t seen = session->change_count();
    auto [slice, gathering] = look(*session, offset, reader, cap.count() > 0);
    if (gathering) {
      gathering->gather(*offset, deadline);
      return answered(*session, look(*session, offset, reader).slice, reader);
    }
    if (answers_at_once(slice) || cap.count() == 0 || std::chrono::steady_clock::now() >= deadline) {
      return answered(*session, std::move(slice), reader);
    }
    // A window may have been answered a status that its screen's pace left
    // standing: it is answered again, without output, once that is judged otherwise.
    const auto owed = reader == OutputReader::viewer ? judgement_owed_at(*session) : std::nullopt;
    const bool owed_first = owed && *owed < deadline;
    if (session->wait_for_change(seen, owed_first ? *owed : deadline)) continue;
    if (!owed_first || owed_status_differs(*session)) {
      return answered(*session, look(*session, offset, reader).slice, reader);
    }
  }
}

}  // namespace

TerminalOutputSlice terminal_wait_for_exit_or_output(TerminalRegistry& registry, const std::string& terminal_id,
                                                     std::optional<std::uint64_t> offset, std::uint64_t wait_ms,
                                                     const std::optional<support::Uuid>& instance) {
  return wait_for_exit_or_output(registry, terminal_id, offset, wait_ms, instance, OutputReader::any);
}

TerminalOutputSlice terminal_output_for_viewer(TerminalRegistry& registry, const std::string& terminal_id,
                                               std::optional<std::uint64_t> offset, std::uint64_t wait_ms) {
  return wait_for_exit_or_output(registry, terminal_id, offset, wait_ms, std::nullopt, OutputReader::viewer);
}

std::optional<TerminalOutputSlice> terminal_output_ready_for_viewer(TerminalRegistry& registry,
                                                                    const std::string& terminal_id,
                                                                    std::optional<std::uint64_t> offset,
                                                                    std::uint64_t wait_ms,
                                                                    const PutOffAnswer& put_off) {
  const auto session = registry.find(terminal_id);
  if (!session) return std::nullopt;
  // A window that may wait has a fast program's output gathered by the
  // reader, which answers it: no thread waits for the output meanwhile.
  auto [slice, gathering] = look(*session, offset, OutputReader::viewer, wait_ms > 0 && put_off);
  if (gathering) {
    auto answer = put_off();
    // The reader went on meanwhile: the answer is worth making now.
    if (!gathering->put_off(*offset, answer)) answer();
    return std::nullopt;
  }
  if (slice.status == TerminalStatus::exited || slice.status == TerminalStatus::unavailable) return std::nullopt;
  if (wait_ms > 0 && slice.data.empty() && !slice.reset) return std::nullopt;
  return answered(*session, std::move(slice), OutputReader::viewer);
}

std::shared_ptr<OutputFeed> claim_terminal_output_feed(TerminalRegistry& registry, const std::string& terminal_id,
                                                       const std::optional<support::Uuid>& instance) {
  const auto session = registry.find(terminal_id, instance);
  if (!session) return nullptr;
  auto feed = session->locked([](const TerminalSessionState& state) -> std::shared_ptr<OutputFeed> {
    return state.output_fan_out ? state.output_fan_out->find<OutputFeed>() : nullptr;
  });
  if (!feed || !feed->claim()) return nullptr;
  return feed;
}

TerminalOutputSlice terminal_state_without_output(TerminalRegistry& registry, const std::string& terminal_id,
                                                  const std::optional<support::Uuid>& instance) {
  const auto session = registry.find(terminal_id, instance);
  if (!session) return missing_terminal_slice(std::nullopt);
  return session->locked([](const TerminalSessionState& state) { return state_slice(state); });
}

std::optional<TerminalScreen> terminal_phone_screen(TerminalRegistry& registry, const std::string& terminal_id) {
  const auto session = registry.find(terminal_id);
  if (!session) return std::nullopt;
  // Copied under the screen's own lock, with the session's let go: a phone's
  // look holds up neither the reader nor the session's other users longer
  // than the copy takes.
  const auto screen = session->locked([](const TerminalSessionState& state) { return state.screen; });
  return screen->phone_screen();
}

}  // namespace brindlemoor::terminals
