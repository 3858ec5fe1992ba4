#include "account/usage/codex_usage.hpp"
#include "account_test_support.hpp"
#include "agents/codex/codex_app_server_messages.hpp"
#include "fixtures/fake_agents.hpp"
#include "provider_fakes.hpp"
#include "storage/tables/runtime_meta.hpp"
#include "support/text/time_text.hpp"

#include <chrono>
#include <csignal>
#include <fstream>

namespace brindlemoor::account::test {
namespace {

constexpr std::string_view refresh = "phase_eight_refresh_usage_limits";

json usage_settings(bool codex, bool claude) {
  return {{"usageLimits",
           {{"displayMode", "used"},
            {"providers",
             {{{"provider", "codex"}, {"enabled", codex}, {"windows", {"session", "weekly"}}},
              {{"provider", "claude"}, {"enabled", claude}, {"windows", {"session", "weekly"}}}}}}}};
}

double seconds_between(const json& from, const json& to) {
  const auto a = support::parse_rfc3339(from.get<std::string>());
  const auto b = support::parse_rfc3339(to.get<std::string>());
  return std::chrono::duration<double>(*b - *a).count();
}

// Claude's usage resource over TLS, a Claude Code folder with a credential,
// and the fake agent installed as `codex` on PATH.
class UsageLimits : public AccountCommandTest {
 protected:
  UsageLimits() {
    std::filesystem::create_directories(claude_folder_);
    std::ofstream(claude_folder_ / ".credentials.json")
        << json{{"claudeAiOauth", {{"accessToken", "sk-test-access-token-0123"}}}}.dump();
    std::filesystem::create_directories(bin_);
    // Copied, not linked: the probe runs the file the path resolves to.
    std::filesystem::copy_file(testing::fake_agent_script(), bin_ / "codex");
    use_recording(testing::fake_agent_script().parent_path() / "codex" / "usage_recording.json");
  }

  void settings(bool codex, bool claude) {
    ASSERT_TRUE(storage::write_runtime_meta(*state_->database, storage::meta_keys::runtime_preferences,
                                            usage_settings(codex, claude).dump()));
  }
  void use_recording(const std::filesystem::path& file) { recording_.emplace("FAKE_AGENT_RECORDING", file.string()); }
  void record_codex(const json& steps) {
    const auto file = data_.path() / "codex.json";
    std::ofstream(file) << json{{"codex", steps}}.dump();
    use_recording(file);
  }
  std::vector<json> codex_log() const { return testing::read_fake_agent_log(data_.path() / "agents.jsonl"); }

  const testing::TestCertificate certificate_{data_.path()};
  FakeProviderServer claude_{certificate_};
  std::filesystem::path claude_folder_ = data_.path() / "claude-home";
  std::filesystem::path bin_ = data_.path() / "bin";
  testing::ScopedEnvironment origin_{"BRINDLEMOOR_CLAUDE_API_ORIGIN", claude_.origin()};
  testing::ScopedEnvironment authority_{"BRINDLEMOOR_CA_FILE", certificate_.pem.string()};
  testing::ScopedEnvironment config_{"CLAUDE_CONFIG_DIR", claude_folder_.string()};
  testing::ScopedEnvironment path_{"PATH", testing::fake_agent_search_path(bin_)};
  testing::ScopedEnvironment log_{"FAKE_AGENT_LOG", (data_.path() / "agents.jsonl").string()};
  std::optional<testing::ScopedEnvironment> recording_;
};

TEST_F(UsageLimits, WithBothProvidersDisabledNothingIsAsked) {
  settings(false, false);
  const auto answered = call(refresh);
  EXPECT_EQ(answered["providers"], json::array());
  const auto updated = answered["updatedAt"].get<std::string>();
  EXPECT_EQ(updated.size(), 24U);
  EXPECT_EQ(updated[19], '.');
  EXPECT_TRUE(updated.ends_with("Z"));
  EXPECT_TRUE(codex_log().empty());
  EXPECT_TRUE(claude_.requests().empty());
}

TEST_F(UsageLimits, ClaudeWindowsAreReadOnceAndKeptForTenMinutes) {
  settings(false, true);
  claude_.reply("/api/oauth/usage", {200,
                                     R"({"five_hour":{"utilization":130,"resets_at":1767225600},)"
                                     R"("seven_day":{"used_percentage":-5,"resets_at":"2026-01-01T12:00:00+02:00"}})",
                                     "30"});
  const auto first = call(refresh);
  ASSERT_EQ(first["providers"].size(), 1U) << first;
  const auto& entry = first["providers"][0];
  EXPECT_EQ(entry["provider"], "claude");
  EXPECT_EQ(entry["status"], "ok");
  EXPECT_EQ(entry["message"], nullptr);
  EXPECT_EQ(entry["windows"],
            json::parse(R"([{"kind":"session","label":"5 hour","resetsAt":"2026-01-01T00:00:00.000Z",)"
                        R"("usedPercent":100.0,"windowMinutes":300},)"
                        R"({"kind":"weekly","label":"Weekly","resetsAt":"2026-01-01T12:00:00.000+02:00",)"
                        R"("usedPercent":0.0,"windowMinutes":10080}])"));
  EXPECT_NEAR(seconds_between(entry["updatedAt"], entry["retryAt"]), 600, 2);

  const auto second = call(refresh);
  EXPECT_EQ(second["providers"][0], entry);
  const auto requests = claude_.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].authorization, "Bearer sk-test-access-token-0123");
  EXPECT_EQ(requests[0].beta, "oauth-2025-04-20");
}

TEST_F(UsageLimits, AClaudeRateLimitBacksOffFiveMinutesFirst) {
  settings(false, true);
  claude_.reply("/api/oauth/usage", {429, "{}"});
  const auto entry = call(refresh)["providers"][0];
  EXPECT_EQ(entry["status"], "error");
  EXPECT_EQ(entry["message"], "Claude usage is rate limited. Retrying automatically after the server cooldown.");
  EXPECT_NEAR(seconds_between(entry["updatedAt"], entry["retryAt"]), 300, 2);
}

TEST_F(UsageLimits, ClaudeWithoutItsCredentialIsUnavailable) {
  settings(false, true);
  std::filesystem::remove(claude_folder_ / ".credentials.json");
  const auto entry = call(refresh)["providers"][0];
  EXPECT_EQ(entry["status"], "unavailable");
  EXPECT_EQ(entry["message"], "Claude credentials were not found.");
  EXPECT_TRUE(claude_.requests().empty());
}

TEST_F(UsageLimits, TheClaudeTokenIsNeverSentInClear) {
  settings(false, true);
  FakeProviderServer plain;
  plain.reply("/api/oauth/usage", {200, R"({"five_hour":{"utilization":1}})"});
  testing::ScopedEnvironment origin{"BRINDLEMOOR_CLAUDE_API_ORIGIN", plain.origin()};
  const auto entry = call(refresh)["providers"][0];
  EXPECT_EQ(entry["status"], "error");
  EXPECT_EQ(entry["message"], "Claude usage is temporarily unavailable. Retrying automatically.");
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(UsageLimits, CodexIsAskedThroughItsApplicationServer) {
  settings(true, false);
  const auto answered = call(refresh);
  ASSERT_EQ(answered["providers"].size(), 1U) << answered;
  const auto& entry = answered["providers"][0];
  EXPECT_FALSE(entry.contains("retryAt"));
  EXPECT_EQ(entry["status"], "ok");
  EXPECT_EQ(entry["planType"], "plus");
  EXPECT_EQ(entry["updatedAt"], answered["updatedAt"]);
  EXPECT_EQ(entry["windows"],
            json::parse(R"([{"kind":"session","label":"session","resetsAt":"2026-01-01T00:00:00.000Z",)"
                        R"("usedPercent":12.5,"windowMinutes":1440},)"
                        R"({"kind":"weekly","label":"Weekly","resetsAt":"2026-01-08T00:00:00.000Z",)"
                        R"("usedPercent":40.0,"windowMinutes":10080}])"));
  const auto log = codex_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0]["argv"], json({"-s", "read-only", "-a", "never", "app-server"}));
  std::vector<std::string> methods;
  for (const auto& line : log) {
    if (line.contains("input") && line["input"].is_object()) methods.push_back(line["input"]["method"]);
  }
  EXPECT_EQ(methods, (std::vector<std::string>{"initialize", "initialized", "account/rateLimits/read"}));
  // The job is closed and its leader reaped: the process id names nothing.
  const pid_t pid = log[0]["pid"];
  EXPECT_NE(::kill(pid, 0), 0);
}

// The usage reader introduces itself as the thread runtime's client does.
TEST_F(UsageLimits, CodexIsGreetedAsEveryCodexClientGreetsIt) {
  settings(true, false);
  call(refresh);
  std::vector<json> greetings;
  for (const auto& line : codex_log()) {
    if (line.contains("input") && line["input"].is_object() && line["input"]["method"] == "initialize") {
      greetings.push_back(line["input"]);
    }
  }
  ASSERT_EQ(greetings.size(), 1U);
  EXPECT_EQ(greetings[0], agents::codex_initialize(1));
}

TEST_F(UsageLimits, CodexFailuresGiveTheErrorEntry) {
  settings(true, false);
  const json rate_limits{
      {"jsonrpc", "2.0"}, {"id", 2}, {"result", {{"rateLimits", {{"primary", {{"usedPercent", 1}}}}}}}};
  struct Case {
    std::string name;
    json steps;
    bool rate_limits_asked;
  };
  const Case cases[] = {
      {"initialize answered with an error",
       {{{"receive", true}},
        {{"send", {{"jsonrpc", "2.0"}, {"id", 1}, {"error", {{"code", -1}, {"message", "no"}}}}}},
        {{"receive", true}},
        {{"receive", true}}},
       false},
      {"standard error over its limit",
       {{{"stderr", std::string(2'097'153, 'e')}},
        {{"receive", true}},
        {{"send", {{"jsonrpc", "2.0"}, {"id", 1}, {"result", json::object()}}}},
        {{"receive", true}},
        {{"receive", true}},
        {{"send", rate_limits}},
        {{"readAll", true}}},
       true},
  };
  for (const auto& [name, steps, rate_limits_asked] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::remove(data_.path() / "agents.jsonl");
    record_codex(steps);
    const auto entry = call(refresh)["providers"][0];
    EXPECT_EQ(entry["status"], "error");
    EXPECT_EQ(entry["message"], "Codex usage could not be read.");
    EXPECT_EQ(entry["windows"], json::array());
    for (const auto& line : codex_log()) {
      if (!rate_limits_asked && line.contains("input") && line["input"].is_object()) {
        EXPECT_NE(line["input"]["method"], "account/rateLimits/read");
      }
      if (line.contains("pid")) {
        EXPECT_NE(::kill(line["pid"].get<pid_t>(), 0), 0);
      }
    }
  }
}

TEST(CodexRateLimits, WindowLabelsFollowTheirLength) {
  const std::pair<json, std::string> cases[] = {{300, "5 hour"},   {45, "1 hour"}, {1440, "session"},
                                                {10080, "Weekly"}, {0, "5 hour"},  {"-60", "5 hour"}};
  for (const auto& [minutes, label] : cases) {
    const json output{
        {"result", {{"rate_limits", {{"primary", {{"used_percent", 5}, {"window_duration_mins", minutes}}}}}}}};
    const auto usage = parse_codex_rate_limits(output.dump(), "t");
    ASSERT_EQ(usage.windows.size(), 1U) << minutes;
    EXPECT_EQ(usage.windows[0].label, label) << minutes;
  }
}

TEST(CodexRateLimits, SecretMembersAreRedactedAnywhere) {
  const auto redacted = redact_secret_fields(
      json::parse(R"([{"accessToken":"a","maxTokens":3,"nested":{"API_KEY":{"x":1},"keep":"k"}}])"));
  EXPECT_EQ(redacted, json::parse(R"([{"accessToken":"[redacted]","maxTokens":"[redacted]",)"
                                  R"("nested":{"API_KEY":"[redacted]","keep":"k"}}])"));
}

}  // namespace
}  // namespace brindlemoor::account::test
