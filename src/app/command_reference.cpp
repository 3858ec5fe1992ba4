#include "app/command_reference.hpp"

#include "app/startup/command_registry.hpp"
#include "app/update/desktop_update.hpp"
#include "ipc/catalogue.hpp"
#include "ipc/command_table.hpp"
#include "support/text/ascii_text.hpp"

#include <fmt/format.h>

#include <string_view>

namespace brindlemoor::app {
namespace {

using ipc::ArgumentKind;

std::string_view run_text(ipc::RunKind run) {
  switch (run) {
    case ipc::RunKind::spawned:
      return "spawned";
    case ipc::RunKind::window_thread:
      return "window thread";
    case ipc::RunKind::immediate:
      return "immediate";
  }
  return "spawned";
}

// A heading's anchor as Markdown renderers make it: lower case, and nothing
// but letters, digits, hyphens and underscores.
std::string anchor(std::string_view heading) {
  std::string out;
  for (char c : heading) {
    if (support::is_ascii_alnum(c) || c == '-' || c == '_') out += support::ascii_lower(c);
  }
  return out;
}

std::string record_link(std::string_view name) { return fmt::format("[`{}`](#{})", name, anchor(name)); }

// The members of the call's JSON object; the managed state, the application
// handle and the calling window are the back end's own and take no member.
std::string arguments_text(const ipc::CatalogueEntry& entry) {
  std::string out;
  for (const auto& spec : ipc::argument_specs(entry.arguments)) {
    std::string member;
    switch (spec.kind) {
      case ArgumentKind::request_record:
        member = entry.record == ipc::any_json_value ? fmt::format("`{}`: any JSON value", spec.key)
                                                     : fmt::format("`{}`: {}", spec.key, record_link(entry.record));
        break;
      case ArgumentKind::json_value:
        member = fmt::format("`{}`: any JSON value", spec.key);
        break;
      case ArgumentKind::text:
        member = fmt::format("`{}`: string", spec.key);
        break;
      case ArgumentKind::optional_list:
        member = fmt::format("`{}`: list of unsigned integer, optional", spec.key);
        break;
      case ArgumentKind::managed:
      case ArgumentKind::app_handle:
      case ArgumentKind::calling_window:
        continue;
    }
    if (!out.empty()) out += ", ";
    out += member;
  }
  return out.empty() ? "none" : out;
}

void write_record(std::string& out, const support::RecordOutline& record) {
  out += fmt::format("\n### {}\n\n", record.name);
  if (!record.tag.empty()) {
    out += fmt::format("An object whose `{}` names the variant; the variant's fields stand beside it.\n\n", record.tag);
    out += "| `" + record.tag + "` | fields |\n|---|---|\n";
    for (const auto& [word, name] : record.variants) out += fmt::format("| `{}` | {} |\n", word, record_link(name));
    return;
  }
  if (record.fields.empty()) {
    out += "An empty object (`{}`).\n";
    return;
  }
  out += "| field | type | required |\n|---|---|---|\n";
  for (const auto& field : record.fields) {
    out += fmt::format("| `{}` | {} | {} |\n", field.key, field.type, field.required ? "yes" : "no");
  }
}

}  // namespace

std::string command_reference() {
  // Every command the program binds, the updates' own included; the bodies never run here.
  ipc::CommandTable table;
  register_all_commands(table);
  register_update_commands(table, UpdateContext{});
  std::string out =
      "# Commands\n\n"
      "Written by the build from the command catalogue and the request readers (`make docs` writes it anew; a test "
      "of `make test` fails when it differs). Each command is `POST /ipc/<command>` with a JSON object of the "
      "members under *arguments*; a record is an object with the fields of its table (also accepted as an array "
      "of the values in the table's order). *Runs* says where the body runs: on the window thread, at once on "
      "the dispatching thread (immediate), or as a task of the runtime (spawned).\n\n"
      "| command | owner | runs | arguments |\n|---|---|---|---|\n";
  support::RecordOutlines records;
  for (const auto& entry : ipc::catalogue()) {
    out +=
        fmt::format("| `{}` | `{}` | {} | {} |\n", entry.name, entry.owner, run_text(entry.run), arguments_text(entry));
    if (auto outline = table.request_outline(entry.name)) outline(records);
  }
  out += "\n## Records\n";
  for (const auto& record : records.records) write_record(out, record);
  return out;
}

}  // namespace brindlemoor::app
