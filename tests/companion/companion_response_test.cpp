#include "companion/server/companion_response.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::companion {
namespace {

TEST(CompanionResponse, ReasonPhrases) {
  const std::pair<std::uint16_t, std::string_view> cases[] = {{200, "OK"},
                                                              {201, "Created"},
                                                              {202, "Accepted"},
                                                              {400, "Bad Request"},
                                                              {401, "Unauthorized"},
                                                              {404, "Not Found"},
                                                              {409, "Response"},
                                                              {410, "Gone"},
                                                              {413, "Content Too Large"},
                                                              {429, "Response"},
                                                              {500, "Internal Server Error"},
                                                              {503, "Service Unavailable"}};
  for (const auto& [status, phrase] : cases) EXPECT_EQ(companion_reason_phrase(status), phrase) << status;
}

TEST(CompanionResponse, WorkerErrorsAreFixedShortAnswers) {
  EXPECT_EQ(companion_worker_error_response(431),
            "HTTP/1.1 431 Error\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: 82\r\n\r\n"
            R"({"error":"Incomplete or unsupported HTTP request. Send JSON with Content-Length."})");
  EXPECT_EQ(companion_worker_error_response(413),
            "HTTP/1.1 413 Error\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: 46\r\n\r\n"
            R"({"error":"Companion request exceeds 128 KiB."})");
}

TEST(CompanionResponse, JsonAnswersSortKeysAndCarryTheProtocolVersion) {
  EXPECT_EQ(companion_json_text({{"zeta", 1}, {"Alpha", {{"b", 1}, {"a", 2}}}, {"protocolVersion", 7}}),
            R"({"Alpha":{"a":2,"b":1},"protocolVersion":1,"zeta":1})");
  EXPECT_EQ(companion_json_text({{"error", "No."}}), R"({"error":"No.","protocolVersion":1})");
  EXPECT_EQ(companion_json_text(nlohmann::json::array({1})), "[1]");
}

}  // namespace
}  // namespace brindlemoor::companion
