#include "account/providers/provider_http.hpp"
#include "account_test_support.hpp"
#include "provider_fakes.hpp"

#include <gmock/gmock.h>

#include <chrono>

namespace brindlemoor::account::test {
namespace {

constexpr std::string_view diagnose = "phase_eight_diagnose_providers";

json provider(const FakeProviderServer& server, const std::string& kind) {
  return json{{"id", "o"},        {"name", "Local"},
              {"kind", kind},     {"baseUrl", "  HTTP://127.0.0.1:" + std::to_string(server.port()) + "  "},
              {"enabled", false}, {"models", json::array()}};
}

class ProviderDiagnosis : public AccountCommandTest {
 protected:
  FakeProviderServer server_;
};

TEST_F(ProviderDiagnosis, AnyKindButOllamaReadsTheOpenAiModelList) {
  server_.reply("/models", {200, R"({"data":[{"id":" b "},{"id":"a","name":"Alpha","context_window":0,)"
                                 R"("context_length":4096},{"id":"b"},3]})"});
  const auto answered = answer(diagnose, {{"providers", {provider(server_, "Ollama")}}});
  ASSERT_EQ(answered.size(), 1U);
  const auto& record = answered[0];
  EXPECT_EQ(record["state"], "ready");
  EXPECT_EQ(record["detail"], "Provider is ready.");
  EXPECT_EQ(record["apiKeyState"], "not-required");
  EXPECT_EQ(record["kind"], "Ollama");
  EXPECT_EQ(record["id"], "o");
  EXPECT_EQ(record["name"], "Local");
  EXPECT_EQ(record["models"], json({"a", "b"}));
  EXPECT_EQ(record["modelDetails"],
            json::parse(R"([{"capabilities":["chat"],"contextWindow":null,"id":"a","name":"Alpha"},)"
                        R"({"capabilities":["chat"],"contextWindow":null,"id":"b","name":"b"}])"));
  EXPECT_EQ(record["checkedAt"].get<std::string>().size(), 24U);
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_THAT(keys, ::testing::ElementsAre("apiKeyState", "checkedAt", "detail", "id", "kind", "latencyMs",
                                           "modelDetails", "models", "name", "state"));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].path, "/models");
}

TEST_F(ProviderDiagnosis, FailuresStayInTheProvidersRecord) {
  server_.reply("/models", {503, "busy"});
  auto configured = provider(server_, "openai");
  configured["models"] = json::parse(R"([{"capabilities":["x"],"id":"z","name":"Z"},)"
                                     R"({"capabilities":[],"id":"z","name":"Z2"}])");
  auto bad_scheme = provider(server_, "openai");
  bad_scheme["baseUrl"] = "ftp://127.0.0.1/";
  const auto answered = answer(diagnose, {{"providers", {configured, bad_scheme}}});
  ASSERT_EQ(answered.size(), 2U);
  EXPECT_EQ(answered[0]["state"], "unavailable");
  EXPECT_EQ(answered[0]["detail"], "Provider returned HTTP 503.");
  // Every configured model, duplicates kept, in request order.
  EXPECT_EQ(answered[0]["models"], json({"z", "z"}));
  EXPECT_EQ(answered[1]["detail"], "Provider URL must use http or https.");
  EXPECT_EQ(server_.requests().size(), 1U);
}

TEST_F(ProviderDiagnosis, MoreThanSixteenProvidersAreRefusedBeforeAnyRequest) {
  const json providers(std::vector<json>(17, provider(server_, "openai")));
  EXPECT_EQ(failure(diagnose, {{"providers", providers}}),
            json({{"code", "INVALID_ARGUMENT"}, {"message", "The integration request is invalid."}}));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(answer(diagnose, {{"providers", json::array()}}), json::array());
}

TEST_F(ProviderDiagnosis, OllamaDetailsAreAskedForTheFirstTwentyFourModelsOnly) {
  json models = json::array();
  for (int i = 0; i < 30; ++i) models.push_back({{"name", "m" + std::to_string(100 + i)}, {"context_length", 10}});
  server_.reply("/api/tags", {200, json{{"models", models}}.dump()});
  server_.reply("/api/show", {200, R"({"model_info":{"llama.context_length":8192,"context_length":2048,"x":1}})"});
  const auto answered = answer(diagnose, {{"providers", {provider(server_, "ollama")}}});
  const auto& details = answered[0]["modelDetails"];
  ASSERT_EQ(details.size(), 30U);
  EXPECT_EQ(details[0]["contextWindow"], 8192);
  EXPECT_EQ(details[23]["contextWindow"], 8192);
  EXPECT_EQ(details[24]["contextWindow"], 10);
  std::vector<std::string> shown;
  for (const auto& request : server_.requests()) {
    if (request.path == "/api/show") shown.push_back(json::parse(request.body)["model"]);
  }
  ASSERT_EQ(shown.size(), 24U);
  EXPECT_EQ(shown.front(), "m100");
  EXPECT_EQ(shown.back(), "m123");
}

TEST_F(ProviderDiagnosis, ANamedKeyIsSentOnlyWhenItHasAValue) {
  server_.reply("/models", {200, "not json"});
  testing::ScopedEnvironment set{"BM_TEST_PROVIDER_KEY", std::string("secret-key")};
  testing::ScopedEnvironment empty{"BM_TEST_EMPTY_KEY", std::string()};
  auto with_key = provider(server_, "openai");
  with_key["apiKeyEnvironment"] = " BM_TEST_PROVIDER_KEY ";
  auto empty_key = provider(server_, "openai");
  empty_key["apiKeyEnvironment"] = "BM_TEST_EMPTY_KEY";
  const auto answered = answer(diagnose, {{"providers", {with_key, empty_key}}});
  EXPECT_EQ(answered[0]["apiKeyState"], "available");
  EXPECT_EQ(answered[0]["detail"], "Connected, but no models were returned.");
  EXPECT_EQ(answered[1]["apiKeyState"], "missing");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].authorization, "Bearer secret-key");
  EXPECT_EQ(requests[1].authorization, "");
}

TEST(RetryAfter, IsReadAsSecondsOrAsADateNotInThePast) {
  using std::chrono::seconds;
  const auto now = std::chrono::sys_days(std::chrono::year(2026) / 1 / 1) + std::chrono::hours(12);
  const std::pair<std::string, std::optional<seconds>> cases[] = {
      {"120", seconds(120)},
      {" +5 ", seconds(5)},
      {"-5", std::nullopt},
      {"+", std::nullopt},
      {"soon", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"Thu, 01 Jan 2026 13:00:00 GMT", seconds(3600)},
      {"Thu, 01 Jan 2026 11:00:00 GMT", std::nullopt},
      {"01 Jan 2026 14:00:00 +0100", seconds(3600)},
  };
  for (const auto& [value, expected] : cases) {
    const auto delay = parse_retry_after(value, now);
    ASSERT_EQ(delay.has_value(), expected.has_value()) << value;
    if (expected) {
      EXPECT_EQ(std::chrono::duration_cast<seconds>(*delay), *expected) << value;
    }
  }
}

}  // namespace
}  // namespace brindlemoor::account::test
