#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "agent_commands/commands.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/fake_agents.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"
#include "support/text/time_text.hpp"

namespace brindlemoor::runs {
namespace {

using nlohmann::json;

const std::vector<std::string> catalogue_ids{"codex",       "claude", "opencode",     "copilot", "goose",
                                             "cline",       "amp",    "cursor",       "droid",   "grok",
                                             "antigravity", "omp",    "command-code", "pi",      "kilo"};
const std::vector<std::string_view> programs_but_codex{"claude", "opencode",     "copilot", "goose", "cline",
                                                       "amp",    "cursor-agent", "droid",   "grok",  "agy",
                                                       "omp",    "command-code", "pi",      "kilo"};

std::filesystem::path diagnosis_fixtures() { return testing::fake_agent_script().parent_path() / "diagnosis"; }

// The fixture recording, with its recorded files named by absolute path so that a changed copy can live anywhere.
json fixture_recording() {
  auto recording = json::parse(std::ifstream(diagnosis_fixtures() / "recording.json"));
  for (auto& [program, entry] : recording.items()) {
    for (auto& item : entry["cases"]) {
      for (auto& step : item["steps"]) {
        if (step.contains("stdoutFile")) step["stdoutFile"] = (diagnosis_fixtures() / step["stdoutFile"]).string();
      }
    }
  }
  return recording;
}

void set_help_steps(json& recording, const std::string& program, json steps) {
  recording[program]["cases"][1]["steps"] = std::move(steps);
}

class DiagnoseAgentsTest : public ::testing::Test {
 protected:
  DiagnoseAgentsTest() {
    agent_commands::register_agent_commands(fixture.table());
    use_recording(fixture_recording());
  }

  void use_recording(const json& recording) { std::ofstream(dir / "recording.json") << recording.dump(); }

  void install(const std::vector<std::string_view>& programs) {
    for (const auto program : programs) testing::install_fake_agents(bin, {program});
  }

  json diagnose() { return fixture.answer("phase_seven_diagnose_agents", json::object()); }

  static const json& record_of(const json& answer, const std::string& id) {
    for (const auto& record : answer) {
      if (record["agent"] == id) return record;
    }
    throw std::runtime_error("no record for " + id);
  }

  std::vector<json> starts() {
    std::vector<json> found;
    for (auto& line : testing::read_fake_agent_log(dir / "log.jsonl")) {
      if (line.contains("argv")) found.push_back(std::move(line));
    }
    return found;
  }

  testing::TempDir dir;
  std::filesystem::path bin = dir / "bin";
  testing::CommandFixture fixture;
  testing::ScopedEnvironment path{"PATH", testing::fake_agent_search_path(bin)};
  testing::ScopedEnvironment log_file{"FAKE_AGENT_LOG", (dir / "log.jsonl").string()};
  testing::ScopedEnvironment recording_file{"FAKE_AGENT_RECORDING", (dir / "recording.json").string()};
  testing::ScopedEnvironment no_color{"NO_COLOR", std::nullopt};
};

TEST_F(DiagnoseAgentsTest, AnswersEveryCatalogueAgentInOrderFromItsOwnTexts) {
  install(programs_but_codex);
  // Twenty-eight program starts: a loaded machine may need a while.
  const auto reply =
      fixture.call("phase_seven_diagnose_agents", {{"request", json::object()}}, {}, std::chrono::seconds(180));
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  const auto answer = nlohmann::ordered_json::parse(reply.answer.json);
  ASSERT_EQ(answer.size(), 15U);

  const std::string checked_at = answer[0]["checkedAt"];
  EXPECT_EQ(checked_at.size(), 24U);
  EXPECT_TRUE(support::parse_rfc3339(checked_at));
  for (std::size_t i = 0; i < answer.size(); ++i) {
    const auto& record = answer[i];
    EXPECT_EQ(record["agent"], catalogue_ids[i]);
    EXPECT_EQ(record["checkedAt"], checked_at);
    EXPECT_EQ(record["hibernatedBytes"], 0);
    EXPECT_EQ(record["hibernatedRuns"], 0);
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"agent", "checkedAt", "compatibility", "detail", "hibernatedBytes",
                                              "hibernatedRuns", "remediation", "version"}));
  }

  EXPECT_EQ(answer[0].dump(),
            nlohmann::ordered_json::parse(
                R"({"agent":"codex","checkedAt":")" + checked_at +
                R"(","compatibility":"missing","detail":"Codex is not installed or could not be resolved on PATH.",)"
                R"("hibernatedBytes":0,"hibernatedRuns":0,"remediation":"Install Codex, then refresh diagnostics.",)"
                R"("version":null})")
                .dump());
  for (const char* ready :
       {"claude", "opencode", "copilot", "goose", "cline", "amp", "cursor", "droid", "grok", "antigravity"}) {
    EXPECT_EQ(record_of(answer, ready)["compatibility"], "ready") << ready << record_of(answer, ready).dump();
    EXPECT_EQ(record_of(answer, ready)["remediation"], nullptr) << ready;
  }
  EXPECT_EQ(record_of(answer, "claude")["detail"],
            "Claude Code exposes the non-interactive interface required by Brindlemoor.");
  for (const char* conditional : {"omp", "command-code", "pi", "kilo"}) {
    EXPECT_EQ(record_of(answer, conditional)["compatibility"], "unknown") << conditional;
  }
  EXPECT_EQ(record_of(answer, "omp")["detail"],
            "Oh My Pi exposes the required interface, but this adapter is conditionally supported; diagnostics cannot "
            "establish the profile/protocol bundle required by Brindlemoor.");
  const std::map<std::string, std::string> versions{
      {"claude", "2.0.14"},   {"goose", "1.9.3"},          {"cursor", "2025.10.02-bd871ac"},
      {"copilot", "1.0.102"}, {"command-code", "v0.9.12"}, {"amp", "0.0.1760000000-g1234abc"}};
  for (const auto& [agent, version] : versions) EXPECT_EQ(record_of(answer, agent)["version"], version) << agent;

  // Two probes per installed agent, side by side, in the application's folder and without colour.
  const auto started = starts();
  ASSERT_EQ(started.size(), 28U);
  std::set<std::pair<std::string, json>> probes;
  for (const auto& start : started) probes.emplace(start["program"], start["argv"]);
  EXPECT_TRUE(probes.contains({"claude", json({"--version"})}));
  EXPECT_TRUE(probes.contains({"claude", json({"--help"})}));
  EXPECT_TRUE(probes.contains({"opencode", json({"run", "--help"})}));
  EXPECT_EQ(probes.size(), 28U);
  for (const auto& start : started) {
    EXPECT_NE(start["program"], "codex");
    EXPECT_EQ(start["env"]["NO_COLOR"], "1");
    EXPECT_EQ(start["cwd"], std::filesystem::current_path().string());
  }
}

TEST_F(DiagnoseAgentsTest, ReportsMissingEntriesAndHelpThatSaysNothing) {
  auto recording = fixture_recording();
  // Claude's help without two of its entries, the others shown in the forms help texts use.
  set_help_steps(recording, "claude",
                 {{{"stdout",
                    "Usage: claude [options]\n  -p, --print  [--json]  --output-format-json\n"
                    "  --model=<name>\n  \x1b[1;32m--verbose\x1b[0m\n"}}});
  // Copilot's entries behind colour codes, on standard error of a failing run.
  set_help_steps(recording, "copilot",
                 {{{"stderr",
                    "\x1b[1m--prompt\x1b[0m \x1b[32m--output-format\x1b[0m <f>\n"
                    "\x1b[1;32m--allow-all\x1b[0m\n--model=<m>\n"}},
                  {{"exit", 2}}});
  // Droid prints nothing for its help.
  set_help_steps(recording, "droid", json::array());
  use_recording(recording);
  install({"claude", "copilot", "droid"});

  const auto answer = diagnose();
  const auto& claude = record_of(answer, "claude");
  EXPECT_EQ(claude["compatibility"], "incompatible");
  EXPECT_EQ(claude["detail"],
            "Claude Code is missing Brindlemoor interface entries: --output-format, --permission-mode.");
  EXPECT_EQ(claude["remediation"],
            "Update Claude Code, then run diagnostics again. Custom terminal profiles remain available meanwhile.");
  EXPECT_EQ(claude["version"], "2.0.14");

  EXPECT_EQ(record_of(answer, "copilot")["compatibility"], "ready") << record_of(answer, "copilot").dump();

  const auto& droid = record_of(answer, "droid");
  EXPECT_EQ(droid["compatibility"], "unknown");
  EXPECT_EQ(droid["detail"], "Droid was detected, but its non-interactive interface could not be inspected.");
  EXPECT_EQ(droid["remediation"], "Run Droid --help in a terminal and update the CLI if it fails.");
  EXPECT_EQ(droid["version"], "0.22.3");
}

TEST_F(DiagnoseAgentsTest, SeesProgramsPutOnPathSinceTheLastLookup) {
  EXPECT_EQ(record_of(diagnose(), "kilo")["compatibility"], "missing");
  install({"kilo"});
  // No waiting for the discovery cache to forget the earlier answer.
  EXPECT_EQ(record_of(diagnose(), "kilo")["compatibility"], "unknown");
}

TEST_F(DiagnoseAgentsTest, RefusesARequestThatIsNoObject) {
  for (const auto& request : {json(nullptr), json::array(), json(1)}) {
    EXPECT_EQ(fixture.failure("phase_seven_diagnose_agents", request),
              (json{{"code", "INVALID_ARGUMENT"}, {"message", "The agent request is invalid."}}))
        << request.dump();
  }
  EXPECT_TRUE(fixture.call_request("phase_seven_diagnose_agents", {{"any", 1}}).answer.ok);
  EXPECT_FALSE(fixture.call("phase_seven_diagnose_agents", json::object()).plain_failure().empty());
  EXPECT_TRUE(starts().empty());
}

}  // namespace
}  // namespace brindlemoor::runs
