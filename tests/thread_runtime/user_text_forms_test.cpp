// Every launch that carries the user's text, a run's prompt or a thread
// turn's message, hands it to each agent kind in a form the agent's own
// parser reads as one message, whatever the text begins with. What each real
// program read as one message is recorded in
// fixtures/agents/user_text/accepted_forms.json (see the README beside the
// fake agent), for every kind: a kind whose program was not tried from npm is
// held to the forms no parser can read as an option, or to refusing a text
// that begins with "-". "--" ends the options only in front of a trailing
// positional text: where the text is an option's value, a parser that takes
// the next argument as the value would take "--" itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agents/agent_test_support.hpp"
#include "agents/launch/user_text.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "fixtures/fake_agents.hpp"
#include "fixtures/temp_dir.hpp"
#include "runs/launch/agent_run_command.hpp"
#include "thread_runtime/per_turn/turn_launch.hpp"

namespace brindlemoor::thread_runtime {
namespace {

namespace fs = std::filesystem;
using agents::AgentKind;
using nlohmann::json;
using Args = std::vector<std::string>;

json recording() {
  const char* fixtures = std::getenv("BM_FIXTURES");
  const fs::path root =
      fixtures != nullptr ? fs::path(fixtures) : fs::path(__FILE__).parent_path().parent_path() / "fixtures";
  return json::parse(std::ifstream(root / "agents" / "user_text" / "accepted_forms.json"));
}

// How the text stands in the arguments: the word in front of it when that
// is "--" or the kind's prompt flag, then its own argument with the text
// written "$TEXT" (a space may stand before or after it); none when no
// argument carries it.
struct Placement {
  Args shape;
  std::size_t index = 0;
  bool last = false;
};

std::optional<Placement> place_of(const Args& arguments, const std::string& text, std::string_view prompt_flag) {
  for (std::size_t index = arguments.size(); index-- > 0;) {
    std::string_view argument = arguments[index];
    const std::string after = !argument.ends_with(text) && argument.ends_with(text + " ") ? " " : "";
    argument.remove_suffix(after.size());
    if (!argument.ends_with(text)) continue;
    const std::string before(argument.substr(0, argument.size() - text.size()));
    if (!before.empty() && before != " " && !(before.starts_with("--") && before.ends_with("="))) continue;
    Placement placement{{before + "$TEXT" + after}, index, index + 1 == arguments.size()};
    if (index > 0 && (arguments[index - 1] == "--" || arguments[index - 1] == prompt_flag)) {
      placement.shape.insert(placement.shape.begin(), arguments[index - 1]);
    }
    return placement;
  }
  return std::nullopt;
}

// The program read `text_name` as one message in this shape.
bool accepted(const json& program, const Args& shape, const std::string& text_name) {
  for (const auto& form : program.at("forms")) {
    if (form.at("shape").get<Args>() != shape) continue;
    const auto read = form.at("readAsMessage").get<std::vector<std::string>>();
    return std::ranges::find(read, text_name) != read.end();
  }
  return false;
}

// The text is an option's value: the separate argument after the prompt
// flag, or one argument with the flag or the prefix attached.
bool is_option_value(const agents::AgentLaunchFacts& facts, const Placement& placement) {
  const Args& shape = placement.shape;
  if (!facts.prompt_prefix.empty()) return shape == Args{std::string(facts.prompt_prefix) + "$TEXT"};
  const std::string flag(facts.prompt_flag);
  return shape == Args{flag, "$TEXT"} || shape == Args{flag + "=$TEXT"};
}

// A form no parser reads as an option: "--" in front of the last argument,
// or the text attached to its long option.
bool safe_anywhere(const Placement& placement) {
  if (placement.shape.front() == "--") return placement.last;
  return placement.shape.size() == 1 && placement.shape.front() != "$TEXT" && placement.shape.front().starts_with("--");
}

class UserTextFormsTest : public ::testing::Test {
 protected:
  UserTextFormsTest() { fs::create_directories(worktree); }

  // A fake program under the kind's name, so that the launches find it.
  fs::path install(const agents::AgentAdapterManifest& row) {
    const fs::path program = bin / std::string(row.program_name);
    if (!fs::exists(program)) testing::install_fake_agents(bin, {row.program_name});
    return program;
  }

  std::optional<Args> run_arguments(AgentKind kind, const std::string& text) {
    agents::LaunchEnvironment environment;
    environment.path_directories = {bin};
    environment.variables = {{"PATH", bin.string()}, {"HOME", (dir / "home").string()}};
    auto command = runs::build_agent_run_command(kind, text, {.session_id = "S"}, false, false, true, environment,
                                                 testing::test_entry(worktree));
    if (!command) return std::nullopt;
    return std::move(command->arguments);
  }

  // None for a kind without per-turn threads.
  std::optional<TurnLaunchResult> turn_launch(const agents::AgentAdapterManifest& row, const fs::path& program,
                                              const std::string& text) {
    TurnRequest request;
    request.kind = row.kind;
    request.program = program;
    request.worktree = fs::canonical(worktree);
    request.thread_id = "thread-1";
    request.message = text;
    switch (row.launch.thread_turn) {
      case agents::ThreadTurnForm::claude:
        return build_claude_turn_launch(std::move(request));
      case agents::ThreadTurnForm::opencode:
        return build_opencode_turn_launch(std::move(request));
      case agents::ThreadTurnForm::generic:
        return build_generic_turn_launch(std::move(request));
      default:
        return std::nullopt;
    }
  }

  testing::TempDir dir;
  fs::path bin = dir / "bin";
  fs::path worktree = dir / "worktree";
};

TEST_F(UserTextFormsTest, EveryKindReadsEveryTextAsOneMessage) {
  const json recorded = recording();
  const auto& programs = recorded.at("programs");
  for (const auto& row : agents::agent_adapter_manifest()) {
    const auto& facts = row.launch;
    SCOPED_TRACE(std::string(row.id));
    ASSERT_TRUE(programs.contains(row.program_name)) << "every kind says whether its program was tried";
    const auto& real = programs.at(std::string(row.program_name));
    const bool tried = real.contains("forms");
    const fs::path program = install(row);
    for (const auto& [text_name, text_value] : recorded.at("texts").items()) {
      const std::string text = text_value.get<std::string>();
      SCOPED_TRACE(text);
      auto turn = turn_launch(row, program, text);
      if (!agents::check_user_text(row.kind, text)) {
        // Refused before any run or turn starts, never handed over as an option.
        EXPECT_TRUE(text.starts_with('-'));
        EXPECT_EQ(facts.user_text, agents::UserTextForm::plain_only);
        EXPECT_FALSE(run_arguments(row.kind, text));
        if (turn) {
          EXPECT_FALSE(*turn);
        }
        continue;
      }
      std::vector<Args> launches;
      auto run = run_arguments(row.kind, text);
      ASSERT_TRUE(run) << "no run command";
      launches.push_back(std::move(*run));
      if (turn) {
        ASSERT_TRUE(*turn) << turn->error();
        launches.push_back(std::move((*turn)->arguments));
      }
      for (const auto& arguments : launches) {
        const auto placement = place_of(arguments, text, facts.prompt_flag);
        ASSERT_TRUE(placement) << json(arguments).dump();
        const Args& shape = placement->shape;
        const auto options_end = std::ranges::find(arguments, "--");
        if (!facts.prompt_flag.empty() || !facts.prompt_prefix.empty()) {
          EXPECT_TRUE(is_option_value(facts, *placement)) << json(arguments).dump();
          EXPECT_EQ(options_end, arguments.end()) << json(arguments).dump();
        } else if (shape.front() == "--") {
          EXPECT_TRUE(placement->last) << json(arguments).dump();
          EXPECT_EQ(options_end - arguments.begin() + 1, static_cast<std::ptrdiff_t>(placement->index));
        }
        if (tried) {
          EXPECT_TRUE(accepted(real, shape, text_name)) << json(shape).dump();
        } else {
          EXPECT_EQ(real.at("form").get<Args>(), shape) << "the record names the form that is built";
          EXPECT_TRUE(!text.starts_with('-') || safe_anywhere(*placement)) << json(shape).dump();
        }
      }
    }
  }
}

}  // namespace
}  // namespace brindlemoor::thread_runtime
