#include "terminals/output/terminal_output.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "support/random/uuid.hpp"
#include "support/text/byte_blocks.hpp"
#include "support/text/utf8.hpp"
#include "terminals/output/unicode_text.hpp"
#include "terminals/output/viewer_pace.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <span>

namespace brindlemoor::terminals {
namespace {

constexpr std::size_t recent_output_bytes = 4000;
constexpr std::size_t max_control_payload_bytes = 2048;
constexpr std::size_t max_announced_name_bytes = 120;
constexpr std::uint64_t max_wait_ms = 15'000;
constexpr char32_t escape_character = 0x1B;
constexpr char32_t bell_char = 0x07;
constexpr std::string_view replacement_text = "\xEF\xBF\xBD";
constexpr std::string_view codex_title_prefix = "codex | ";
constexpr std::string_view title_separator = " | ";

constexpr std::array<std::string_view, 20> prompt_patterns{
    "do you trust the contents of this directory",
    "do you trust the files in this folder",
    "trust this folder",
    "press enter to continue",
    "would you like to update",
    "press enter to update",
    "would you like to run the following command",
    "would you like to make the following edits",
    "do you want to proceed?",
    "do you want to make this edit",
    "allow execution of",
    "allow this command",
    "allow this tool",
    "permission required",
    "waiting for your approval",
    "waiting for user input",
    "enter to select",
    "enter to confirm",
    "[y/n]",
    "(y/n)",
};

constexpr std::array<std::string_view, 2> marker_payloads{"133;brindlemoor-codex-start", "133;brindlemoor-codex-exit"};
constexpr std::array<std::string_view, 3> codex_update_commands{"openai/codex", "brew upgrade codex", "codex update"};

bool contains_any(std::string_view text, std::span<const std::string_view> patterns) {
  return std::ranges::any_of(patterns, [&](std::string_view pattern) { return text.find(pattern) != text.npos; });
}

// A "0;"/"2;" window title of the form "codex | ...": what follows the prefix.
std::optional<std::string_view> codex_title_body(std::string_view payload) {
  if (payload.size() < 10 || !(payload.starts_with("0;") || payload.starts_with("2;"))) return std::nullopt;
  if (payload.substr(2, 8) != codex_title_prefix) return std::nullopt;
  return payload.substr(10);
}

bool is_hidden_in_name(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F);
}

// The terminal name a title announces, or none.
std::optional<std::string> announced_name(std::string_view body) {
  std::string_view title = support::trim_white_space(body);
  if (const auto separator = title.find(title_separator); separator != std::string_view::npos) {
    if (parse_announced_session_id(title.substr(0, separator))) {
      title = support::trim_white_space(title.substr(separator + title_separator.size()));
    }
  }
  if (title.empty() || parse_announced_session_id(title)) return std::nullopt;
  std::u32string kept;
  std::size_t kept_bytes = 0;
  for (const char32_t c : decode_utf8(title)) {
    if (is_hidden_in_name(c)) continue;
    const std::size_t bytes = encode_utf8(std::u32string_view(&c, 1)).size();
    if (kept_bytes + bytes > max_announced_name_bytes) break;
    kept.push_back(c);
    kept_bytes += bytes;
  }
  const std::string name(support::trim_white_space(encode_utf8(kept)));
  if (name.empty()) return std::nullopt;
  return name;
}

// A finished control string, with its effect on the session's pending id
// and on the name found so far in this text.
void finish_control_string(TerminalSessionState& session, const std::string& payload,
                           std::optional<std::string>& new_name) {
  if (std::ranges::find(marker_payloads, payload) != marker_payloads.end()) {
    session.pending_agent_session_id = {PendingAgentSessionId::Kind::clear, {}};
  }
  if (const auto body = codex_title_body(payload)) {
    const auto id_part = body->substr(0, body->find(title_separator));
    if (auto id = parse_announced_session_id(id_part)) {
      session.pending_agent_session_id = {PendingAgentSessionId::Kind::text, std::move(*id)};
    }
    if (!session.keep_name) {
      if (auto name = announced_name(*body)) new_name = std::move(name);
    }
  }
}

void capture_char(TerminalSessionState& session, char32_t c, std::optional<std::string>& new_name) {
  auto& capture = session.title_capture;
  if (capture.state == TitleCapture::State::idle) {
    if (c == U']' && session.title_after_escape) {
      capture.state = TitleCapture::State::collecting;
      capture.payload.clear();
      session.title_after_escape = false;
    } else {
      session.title_after_escape = c == escape_character;
    }
    return;
  }
  const auto end_string = [&] {
    capture.state = TitleCapture::State::idle;
    capture.payload.clear();
    session.title_after_escape = false;
  };
  if (c == bell_char) {
    finish_control_string(session, capture.payload, new_name);
    end_string();
  } else if (session.title_after_escape) {
    if (c == escape_character) return;
    if (c == U'\\') finish_control_string(session, capture.payload, new_name);
    // ESC and anything but "\" abandons the string.
    end_string();
  } else if (c == escape_character) {
    session.title_after_escape = true;
  } else if (capture.payload.size() >= max_control_payload_bytes) {
    end_string();
  } else if (c < 0x80) {
    capture.payload.push_back(static_cast<char>(c));
  } else {
    capture.payload += encode_utf8(std::u32string_view(&c, 1));
  }
}

// Where a title may begin from `at` on: an escape followed by "]", or an
// escape that ends the text (the "]" may come with the next read); the end
// of the text when there is none. Colour codes put an escape every few dozen
// bytes into a program's output, and only these matter while no title is
// being collected, so whole blocks are passed over at once.
std::size_t next_title_start(std::string_view text, std::size_t at) {
  using support::block_of;
  using support::byte_block_size;
  using support::load_block_filled;
  constexpr auto escape = static_cast<unsigned char>(escape_character);
  // Past the end of the text the next byte reads as "]", so that an escape
  // ending the text is found like one followed by it.
  for (; at < text.size(); at += byte_block_size) {
    const auto starts = (load_block_filled(text.substr(at), 0) == block_of(escape)) &
                        (load_block_filled(text.substr(at + 1), ']') == block_of(']'));
    if (const std::size_t lane = support::first_set_lane(starts); lane < byte_block_size) return at + lane;
  }
  return text.size();
}

// Only an escape can begin a title while none is being collected, so the
// text up to the next one is passed over without decoding it.
void capture_titles(TerminalSessionState& session, std::string_view text, std::optional<std::string>& new_name) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (session.title_capture.state == TitleCapture::State::idle && !session.title_after_escape) {
      at = next_title_start(text, at);
      if (at == text.size()) return;
    }
    // Escape sequences are mostly ASCII, which needs no decoding.
    if (const auto byte = static_cast<unsigned char>(text[at]); byte < 0x80) {
      capture_char(session, byte, new_name);
      ++at;
      continue;
    }
    const std::size_t length = next_char_length(text, at);
    for (const char32_t c : decode_utf8(text.substr(at, length))) capture_char(session, c, new_name);
    at += length;
  }
}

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

// The tail with escape sequences dropped, controls and non-ASCII runs as
// blanks, ASCII lowered, and runs of white space as single blanks.
std::string normalised_codex_tail(std::string_view tail) {
  std::string text;
  std::size_t i = 0;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(tail[at]); };
  while (i < tail.size()) {
    const unsigned char b = byte(i);
    if (b == 0x1B) {
      if (i + 1 >= tail.size()) break;
      if (tail[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < tail.size() && !(byte(end) >= 0x40 && byte(end) <= 0x7E)) ++end;
        if (end >= tail.size()) break;
        i = end + 1;
      } else if (tail[i + 1] == ']') {
        const auto bell = tail.find('\x07', i + 2);
        const auto terminator = tail.find("\x1B\\", i + 2);
        const auto end =
            std::min(bell == tail.npos ? tail.npos : bell + 1, terminator == tail.npos ? tail.npos : terminator + 2);
        if (end == tail.npos) break;
        i = end;
      } else {
        i += 2;
      }
    } else if (b < 0x20 || b == 0x7F) {
      text.push_back(' ');
      ++i;
    } else if (b < 0x80) {
      text.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b));
      ++i;
    } else {
      text.push_back(' ');
      while (i < tail.size() && byte(i) >= 0x80) ++i;
    }
  }
  std::string joined;
  for (std::size_t at = 0; at < text.size();) {
    const auto start = text.find_first_not_of(" \t\n\v\f\r", at);
    if (start == text.npos) break;
    auto end = text.find_first_of(" \t\n\v\f\r", start);
    if (end == text.npos) end = text.size();
    if (!joined.empty()) joined.push_back(' ');
    joined.append(text, start, end - start);
    at = end;
  }
  return joined;
}

void check_codex_notice(TerminalSessionState& session) {
  const std::string text = normalised_codex_tail(tail_on_char_boundary(session.output, recent_output_bytes));
  const bool notice = text.find("new version of codex") != text.npos ||
                      text.find("new version is ready") != text.npos ||
                      contains_any(text, std::span(prompt_patterns).subspan(4)) ||
                      (contains_any(text, codex_update_commands) && text.find("update available") != text.npos);
  if (notice) session.codex_update_available = true;
}

bool question_stands(const ScreenText& screen, std::string_view kind) {
  const auto stands = [&](std::string_view phrase) { return screen.holds_fresh(phrase); };
  return std::ranges::any_of(prompt_patterns, stands) ||
         std::ranges::any_of(agents::agent_terminal_facts(kind).question_phrases, stands);
}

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

std::optional<std::string> parse_announced_session_id(std::string_view text) {
  if (support::parse_uuid(text)) return std::string(text);
  if (text.ends_with("...") && text.size() >= 27 && text.size() <= 38) {
    const std::string prefix(text.substr(0, text.size() - 3));
    std::string padded = prefix;
    if (padded.size() < 36) padded.append(36 - padded.size(), '0');
    if (support::parse_uuid(padded)) return prefix;
  }
  return std::nullopt;
}

void append_terminal_text(TerminalSessionState& session, std::string_view text) {
  const bool capturing = session.title_capture.state != TitleCapture::State::off;
  std::optional<std::string> new_name;
  if (capturing) capture_titles(session, text, new_name);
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
    const std::size_t cut = char_boundary_at_or_after(session.output, session.output.size() - max_kept_output_bytes);
    session.output.drop_front(cut);
    session.output_base += cut;
  }
  if (agents::agent_terminal_facts(session.launch.kind).announces_updates) check_codex_notice(session);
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
    const Utf8Check check = check_utf8(rest);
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
    const auto pace = reader == OutputReader::viewer && state.output_fan_out
                          ? state.output_fan_out->find<ViewerPace>()
                          : nullptr;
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
