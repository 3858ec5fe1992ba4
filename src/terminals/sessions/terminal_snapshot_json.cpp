#include "terminals/sessions/terminal_snapshot_json.hpp"

#include "support/text/utf8.hpp"

#include <limits>

#include <fmt/format.h>

namespace brindlemoor::terminals {
namespace {

using support::field;
using support::left_out_when;
using support::left_out_when_none;
namespace detail = support::detail;

// A program's exit code is a signed 32-bit number; the reader knows only the 64-bit one.
support::Field<TerminalSnapshot> exit_code_field() {
  using R = TerminalSnapshot;
  support::Field<R> f = support::written_field("exitCode", &R::exit_code);
  f.read = [](R& r, const nlohmann::json& v) -> detail::Result {
    std::optional<std::int64_t> code;
    if (auto read = detail::read_value(v, code); !read) return read;
    if (code && (*code < std::numeric_limits<std::int32_t>::min() || *code > std::numeric_limits<std::int32_t>::max()))
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected i32", *code));
    r.exit_code = code ? std::optional(static_cast<std::int32_t>(*code)) : std::nullopt;
    return {};
  };
  f.absent = [](R& r) { r.exit_code.reset(); };
  return f;
}

}  // namespace

// The flags are written only when set, the profile only when there is one;
// "exitCode" and "pid" are always written, null when there is none.
const support::RecordReader<TerminalSnapshot>& record_reader(support::Tag<TerminalSnapshot>) {
  using R = TerminalSnapshot;
  static const support::RecordReader<R> reader(
      "TerminalSnapshot", support::UnknownKeys::ignore,
      {left_out_when_none(field("agentSessionId", &R::agent_session_id)),
       left_out_when(support::defaulted_field("codexUpdateAvailable", &R::codex_update_available, false),
                     [](const R& r) { return !r.codex_update_available; }),
       left_out_when_none(field("effort", &R::effort)), exit_code_field(),
       left_out_when(support::defaulted_field("hasUserInput", &R::has_user_input, false),
                     [](const R& r) { return !r.has_user_input; }),
       field("id", &R::id), field("kind", &R::kind), left_out_when_none(field("model", &R::model)),
       field("name", &R::name), field("output", &R::output), field("pid", &R::pid),
       left_out_when(support::defaulted_field("profileId", &R::profile_id, std::string()),
                     [](const R& r) { return r.profile_id.empty(); }),
       left_out_when_none(field("permissionMode", &R::permission_mode)), field("status", &R::status),
       field("tabId", &R::tab_id), field("workspaceId", &R::workspace_id)});
  return reader;
}

nlohmann::ordered_json terminal_snapshot_json(const TerminalSnapshot& snapshot) {
  return support::write_record<nlohmann::ordered_json>(snapshot);
}

std::vector<nlohmann::ordered_json> serialize_terminal_snapshot(std::span<const TerminalSnapshot> snapshots) {
  std::vector<nlohmann::ordered_json> values;
  for (auto snapshot : snapshots) {
    if (!is_agent_run_key(snapshot.workspace_id)) {
      snapshot.output.clear();
    } else {
      snapshot.output = std::string(support::cut_to_last_bytes(snapshot.output, desktop_output_limit));
    }
    values.push_back(terminal_snapshot_json(snapshot));
  }
  return values;
}

}  // namespace brindlemoor::terminals
