#include "terminals/output/control_strings.hpp"

#include "support/random/uuid.hpp"
#include "support/text/byte_blocks.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <array>

namespace brindlemoor::terminals {
namespace {

constexpr std::size_t max_control_payload_bytes = 2048;
constexpr std::size_t max_announced_name_bytes = 120;
constexpr char32_t escape_character = 0x1B;
constexpr char32_t bell_char = 0x07;
constexpr std::string_view codex_title_prefix = "codex | ";
constexpr std::string_view title_separator = " | ";
constexpr std::array<std::string_view, 2> marker_payloads{"133;brindlemoor-codex-start", "133;brindlemoor-codex-exit"};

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
  for (const char32_t c : support::decode_utf8(title)) {
    if (is_hidden_in_name(c)) continue;
    const std::size_t bytes = support::encode_utf8(std::u32string_view(&c, 1)).size();
    if (kept_bytes + bytes > max_announced_name_bytes) break;
    kept.push_back(c);
    kept_bytes += bytes;
  }
  const std::string name(support::trim_white_space(support::encode_utf8(kept)));
  if (name.empty()) return std::nullopt;
  return name;
}

// A finished control string, with its effect on the session's pending id
// and on the name found so far in this text.
void finish_control_string(const ControlStringCapture& session, const std::string& payload,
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

void capture_char(const ControlStringCapture& session, char32_t c, std::optional<std::string>& new_name) {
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
    capture.payload += support::encode_utf8(std::u32string_view(&c, 1));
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

}  // namespace

// Only an escape can begin a title while none is being collected, so the
// text up to the next one is passed over without decoding it.
void capture_control_strings(const ControlStringCapture& session, std::string_view text,
                             std::optional<std::string>& new_name) {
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
    const std::size_t length = support::char_length_at(text, at);
    for (const char32_t c : support::decode_utf8(text.substr(at, length))) capture_char(session, c, new_name);
    at += length;
  }
}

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

}  // namespace brindlemoor::terminals
