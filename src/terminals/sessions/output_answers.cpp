#include "terminals/sessions/output_answers.hpp"

#include "terminals/output/viewer_pace.hpp"

#include <algorithm>
#include <chrono>

namespace brindlemoor::terminals {
namespace {

constexpr std::uint64_t max_wait_ms = 15'000;

TerminalOutputSlice missing_terminal_slice(std::optional<std::uint64_t> offset) {
  TerminalOutputSlice slice;
  slice.offset = offset.value_or(0);
  slice.status = TerminalStatus::exited;
  return slice;
}

// The slice as answered: a running terminal's status read off its screen,
// for a window at the screen's pace. Only answers read the screen, not the
// looks that find nothing new. The stored status stays the slice's own: one
// that ended since the look must not show as ended with output still to
// come.
TerminalOutputSlice answered(const TerminalSession& session, TerminalOutputSlice slice, OutputReader reader) {
  if (slice.status == TerminalStatus::running &&
      session.shown_status(reader == OutputReader::viewer) == TerminalStatus::waiting_input) {
    slice.status = TerminalStatus::waiting_input;
  }
  return slice;
}

bool has_ended(const TerminalOutputSlice& slice) {
  return slice.status == TerminalStatus::exited || slice.status == TerminalStatus::unavailable;
}

bool holds_an_answer(const TerminalOutputSlice& slice) {
  return !slice.data.empty() || slice.reset || has_ended(slice);
}

// How an answer may be made: by waiting for the output on the asking
// thread, or only at once on the dispatching one, where an answer that
// would wait is none (the command then waits as usual), so is one for no
// such terminal or an ended one (the command handles the end), and one that
// gathers is put off when `put_off` is given.
enum class Answering : std::uint8_t { waiting, at_once };

struct OutputRequest {
  const std::string& terminal_id;
  std::optional<std::uint64_t> offset;
  std::uint64_t wait_ms = 0;
  // With it, a later start under the same id counts as no such terminal.
  const std::optional<support::Uuid>& instance;
  OutputReader reader = OutputReader::any;
  Answering answering = Answering::waiting;
  const PutOffAnswer& put_off;
};

// The one answer to an output request, for every reader and both ways of
// answering; none only when answering at once.
std::optional<TerminalOutputSlice> answer_output_request(TerminalRegistry& registry, const OutputRequest& request) {
  const auto cap = std::chrono::milliseconds(std::min(request.wait_ms, max_wait_ms));
  const auto deadline = std::chrono::steady_clock::now() + cap;
  const bool may_wait = cap.count() > 0;
  const bool at_once = request.answering == Answering::at_once;
  const auto offset = request.offset;
  const auto reader = request.reader;
  while (true) {
    // Looked up again after each wake: a stop or a restart meanwhile answers
    // for what the id holds now.
    const auto session = registry.find(request.terminal_id, request.instance);
    if (!session) return at_once ? std::nullopt : std::optional(missing_terminal_slice(offset));
    const std::uint64_t seen = session->change_count();
    // A window answered at once that may wait has a fast program's output
    // gathered by the reader, which answers it: no thread waits for the
    // output meanwhile.
    const bool may_gather = may_wait && (!at_once || request.put_off);
    auto [slice, gathering] = session->look_at_output(offset, reader, may_gather);
    if (gathering) {
      if (at_once) {
        auto answer = request.put_off();
        // The reader went on meanwhile: the answer is worth making now.
        if (!gathering->put_off(*offset, answer)) answer();
        return std::nullopt;
      }
      gathering->gather(*offset, deadline);
      return answered(*session, session->look_at_output(offset, reader, false).slice, reader);
    }
    const bool answers_now = holds_an_answer(slice) || !may_wait;
    if (at_once) {
      if (has_ended(slice) || !answers_now) return std::nullopt;
      return answered(*session, std::move(slice), reader);
    }
    if (answers_now || std::chrono::steady_clock::now() >= deadline) {
      return answered(*session, std::move(slice), reader);
    }
    // A window may have been answered a status that its screen's pace left
    // standing: it is answered again, without output, once that is judged otherwise.
    const auto owed = reader == OutputReader::viewer ? session->judgement_owed_at() : std::nullopt;
    const bool owed_first = owed && *owed < deadline;
    if (session->wait_for_change(seen, owed_first ? *owed : deadline)) continue;
    if (!owed_first || session->owed_status_differs()) {
      return answered(*session, session->look_at_output(offset, reader, false).slice, reader);
    }
  }
}

// A waiting answer, which is always made.
TerminalOutputSlice answer_by_waiting(TerminalRegistry& registry, const std::string& terminal_id,
                                      std::optional<std::uint64_t> offset, std::uint64_t wait_ms,
                                      const std::optional<support::Uuid>& instance, OutputReader reader) {
  static const PutOffAnswer never_put_off;
  return *answer_output_request(registry, {.terminal_id = terminal_id,
                                           .offset = offset,
                                           .wait_ms = wait_ms,
                                           .instance = instance,
                                           .reader = reader,
                                           .answering = Answering::waiting,
                                           .put_off = never_put_off});
}

}  // namespace

TerminalOutputSlice terminal_wait_for_exit_or_output(TerminalRegistry& registry, const std::string& terminal_id,
                                                     std::optional<std::uint64_t> offset, std::uint64_t wait_ms,
                                                     const std::optional<support::Uuid>& instance) {
  return answer_by_waiting(registry, terminal_id, offset, wait_ms, instance, OutputReader::any);
}

TerminalOutputSlice terminal_output_for_viewer(TerminalRegistry& registry, const std::string& terminal_id,
                                               std::optional<std::uint64_t> offset, std::uint64_t wait_ms) {
  return answer_by_waiting(registry, terminal_id, offset, wait_ms, std::nullopt, OutputReader::viewer);
}

std::optional<TerminalOutputSlice> terminal_output_ready_for_viewer(TerminalRegistry& registry,
                                                                    const std::string& terminal_id,
                                                                    std::optional<std::uint64_t> offset,
                                                                    std::uint64_t wait_ms,
                                                                    const PutOffAnswer& put_off) {
  return answer_output_request(registry, {.terminal_id = terminal_id,
                                          .offset = offset,
                                          .wait_ms = wait_ms,
                                          .instance = std::nullopt,
                                          .reader = OutputReader::viewer,
                                          .answering = Answering::at_once,
                                          .put_off = put_off});
}

std::shared_ptr<OutputFeed> claim_terminal_output_feed(TerminalRegistry& registry, const std::string& terminal_id,
                                                       const std::optional<support::Uuid>& instance) {
  const auto session = registry.find(terminal_id, instance);
  if (!session) return nullptr;
  auto feed = session->output_feed();
  if (!feed || !feed->claim()) return nullptr;
  return feed;
}

TerminalOutputSlice terminal_state_without_output(TerminalRegistry& registry, const std::string& terminal_id,
                                                  const std::optional<support::Uuid>& instance) {
  const auto session = registry.find(terminal_id, instance);
  if (!session) return missing_terminal_slice(std::nullopt);
  return session->state_without_output();
}

std::optional<TerminalScreen> terminal_phone_screen(TerminalRegistry& registry, const std::string& terminal_id) {
  const auto session = registry.find(terminal_id);
  if (!session) return std::nullopt;
  // Copied under the screen's own lock, with the session's let go: a phone's
  // look holds up neither the reader nor the session's other users longer
  // than the copy takes.
  return session->screen()->phone_screen();
}

}  // namespace brindlemoor::terminals
