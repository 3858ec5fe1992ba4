#include "github/github_test_support.hpp"
#include "github/sign_in/github_status.hpp"

#include <filesystem>
#include <fstream>

namespace brindlemoor::github::test {
namespace {

using nlohmann::ordered_json;

const json signed_in_as_sample_user = {{"when", {"api", "user"}}, {"steps", {{{"stdout", "sample-user\t42\n"}}}}};
constexpr std::string_view run_device_login = "Run GitHub device login to connect an account.";

using GitHubStatus = GitHubCommandTest;

TEST_F(GitHubStatus, ShowsTheSignedInAccountInEightKeys) {
  record({{"cases", {signed_in_as_sample_user}}});
  const auto reply = fixture_.call_request("phase_eight_github_status", json::object());
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  const auto status = ordered_json::parse(reply.answer.json);
  std::vector<std::string> keys;
  for (const auto& [key, value] : status.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"authInProgress", "authenticated", "available", "checkedAt", "detail",
                                            "executablePath", "user", "userId"}));
  EXPECT_EQ(status["authInProgress"], false);
  EXPECT_EQ(status["authenticated"], true);
  EXPECT_EQ(status["available"], true);
  EXPECT_EQ(status["detail"], "Signed in as sample-user.");
  EXPECT_EQ(status["executablePath"], (bin_ / "gh").string());
  EXPECT_EQ(status["user"], "sample-user");
  EXPECT_EQ(status["userId"], 42);
  const std::string checked_at = status["checkedAt"];
  EXPECT_EQ(checked_at.size(), 24U);
  EXPECT_TRUE(checked_at.ends_with('Z'));

  const auto query = gh_starts().at(0);
  EXPECT_EQ(query["argv"], json({"api", "user", "--jq", "[.login, (.id|tostring)] | @tsv"}));
}

TEST_F(GitHubStatus, AnAccountThatIsNotValidIsNotSignedIn) {
  const std::string outputs[] = {
      "sample_user\t42\n", "-sample\t42\n",         "sample--user\t42\n",     std::string(40, 'a') + "\t42\n",
      "sample-user\t0\n",  "sample-user\t9007199254740992\n", "sample-user\t4x2\n", "sample-user 42\n",
  };
  for (const auto& output : outputs) {
    record({{"cases", {{{"when", {"api", "user"}}, {"steps", {{{"stdout", output}}}}}}}});
    const auto status = answer("phase_eight_github_status", json::object());
    EXPECT_EQ(status["authenticated"], false) << output;
    EXPECT_EQ(status["user"], nullptr) << output;
    EXPECT_EQ(status["userId"], nullptr) << output;
    EXPECT_EQ(status["detail"], run_device_login) << output;
  }
  // A query that fails is no account either, whatever it printed.
  record({{"cases", {{{"when", {"api", "user"}}, {"steps", {{{"stdout", "sample-user\t42\n"}}, {{"exit", 1}}}}}}}});
  EXPECT_EQ(answer("phase_eight_github_status", json::object())["authenticated"], false);
}

TEST(ReadGitHubAccount, TakesLoginAndIdWithinTheirLimits) {
  const struct {
    std::string output;
    std::optional<std::uint64_t> id;  // none: refused
  } cases[] = {
      {"  octo\t42\n", 42},
      {"octo\t+42", 42},
      {"octo\t9007199254740991", 9007199254740991},
      {std::string(39, 'a') + "\t7", 7},
      {"a-b-c\t7", 7},
      {"octo-\t7", std::nullopt},
      {"octo\t", std::nullopt},
      {"octo\t+", std::nullopt},
      {"octo\t++4", std::nullopt},
      {"octo\t-4", std::nullopt},
      {"octo\t99999999999999999999999", std::nullopt},
      {"\t42", std::nullopt},
      {"octo\t4\t2", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto account = read_github_account(c.output);
    ASSERT_EQ(account.has_value(), c.id.has_value()) << c.output;
    if (account) {
      EXPECT_EQ(account->id, *c.id) << c.output;
    }
  }
}

TEST_F(GitHubStatus, WithoutTheClientAsksToInstallIt) {
  testing::ScopedEnvironment no_client("PATH", data_.path().string());
  const auto status = answer("phase_eight_github_status", json::object());
  EXPECT_EQ(status["available"], false);
  EXPECT_EQ(status["authenticated"], false);
  EXPECT_EQ(status["executablePath"], nullptr);
  EXPECT_EQ(status["detail"], "Install GitHub CLI to enable repository and pull-request workflows.");
  // The login starts nothing and answers the same record.
  const auto login = answer("phase_eight_github_login", json::object());
  EXPECT_EQ(login["authInProgress"], false);
  EXPECT_EQ(login["detail"], "Install GitHub CLI to enable repository and pull-request workflows.");
}

TEST_F(GitHubStatus, RequestIsAnObjectOrAnEmptyArray) {
  EXPECT_TRUE(fixture_.call_request("phase_eight_github_status", json::array()).answer.ok);
  EXPECT_TRUE(fixture_.call_request("phase_eight_github_status", {{"any", 1}}).answer.ok);
  EXPECT_FALSE(fixture_.call_request("phase_eight_github_status", nullptr).plain_failure().empty());
  EXPECT_FALSE(fixture_.call_request("phase_eight_github_status", json::array({1})).plain_failure().empty());
  EXPECT_FALSE(fixture_.call_request("phase_eight_github_login", nullptr).plain_failure().empty());
  EXPECT_TRUE(gh_starts().size() == 2);  // only the two accepted status reads asked `gh`
}

// The device login prints its code on standard error and waits until the
// test opens the gate file.
json device_login(const std::filesystem::path& gate, int exit_code) {
  return {{"when", {"auth", "login"}},
          {"steps",
           {{{"stderr", "! First copy your one-time code: ABCD-1234\n"}},
            {{"run", {"/bin/sh", "-c", "until [ -e '" + gate.string() + "' ]; do sleep 0.01; done"}}},
            {{"exit", exit_code}}}}};
}

constexpr std::string_view code_sentence =
    "Enter one-time code ABCD-1234 at https://github.com/login/device to finish authorization. You can type it "
    "manually if the clipboard did not work.";

TEST_F(GitHubStatus, DeviceLoginShowsItsCodeRunsOnceAndStaysFinished) {
  const auto gate = data_ / "gate";
  record({{"cases", {device_login(gate, 0), signed_in_as_sample_user}}});
  const auto started = answer("phase_eight_github_login", json::object());
  EXPECT_EQ(started["authInProgress"], true);
  const auto waiting = status_when([](const json& status) { return status["detail"] != "Opening GitHub device login…"; });
  EXPECT_EQ(waiting["authInProgress"], true);
  EXPECT_EQ(waiting["detail"], code_sentence);

  // A second login meanwhile starts no second `gh`.
  EXPECT_EQ(answer("phase_eight_github_login", json::object())["detail"], code_sentence);
  const auto logins = [&] {
    int count = 0;
    for (const auto& start : gh_starts()) count += start["argv"][0] == "auth" ? 1 : 0;
    return count;
  };
  EXPECT_EQ(logins(), 1);
  for (const auto& start : gh_starts()) {
    if (start["argv"][0] != "auth") continue;
    EXPECT_EQ(start["argv"],
              json({"auth", "login", "--hostname", "github.com", "--web", "--clipboard", "--git-protocol", "https"}));
  }

  std::ofstream{gate};
  const auto finished = status_when([](const json& status) { return status["authInProgress"] == false; });
  EXPECT_EQ(finished["detail"], "GitHub device login finished.");
  // Signed in now, the sentence of the finished login stays.
  EXPECT_EQ(finished["authenticated"], true);
  EXPECT_EQ(answer("phase_eight_github_status", json::object())["detail"], "GitHub device login finished.");
  EXPECT_EQ(logins(), 1);
}

TEST_F(GitHubStatus, AFailedDeviceLoginSaysSo) {
  const auto gate = data_ / "gate";
  std::ofstream{gate};
  record({{"cases", {device_login(gate, 1)}}});
  answer("phase_eight_github_login", json::object());
  const auto ended = status_when([](const json& status) { return status["authInProgress"] == false; });
  EXPECT_EQ(ended["detail"], "GitHub device login could not be completed.");
  EXPECT_EQ(ended["authenticated"], false);
}

TEST_F(GitHubStatus, StoppingEndsTheRunningLoginAndJoinsItsThread) {
  record({{"cases", {device_login(data_ / "never", 0)}}});
  EXPECT_EQ(answer("phase_eight_github_login", json::object())["authInProgress"], true);
  stop_github_sign_in_run(*services_->github_sign_in);
  const auto view = services_->github_sign_in->view();
  EXPECT_FALSE(view.in_progress);
  EXPECT_EQ(view.message, "GitHub device login stopped.");
  EXPECT_EQ(view.one_time_code, std::nullopt);
  EXPECT_EQ(answer("phase_eight_github_status", json::object())["detail"], "GitHub device login stopped.");
  // A new login may start after a stop.
  EXPECT_EQ(answer("phase_eight_github_login", json::object())["authInProgress"], true);
}

TEST(GitHubSignIn, StoppingWithoutALoginOnlySetsTheSentence) {
  GitHubSignInState state;
  stop_github_sign_in_run(state);
  EXPECT_FALSE(state.view().in_progress);
  EXPECT_EQ(state.view().message, "GitHub device login stopped.");
}

}  // namespace
}  // namespace brindlemoor::github::test
