#include "browser/broker/broker_http.hpp"

#include "browser/broker/broker_state_file.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::browser {

platform::HttpResponse respond_broker_json(int status, const nlohmann::json& value) {
  std::string body;
  body.reserve(128);
  try {
    body = value.dump();
  } catch (const nlohmann::json::exception&) {
    body = R"({"error":"internal"})";
  }
  return platform::HttpResponse{.status = status,
                                .content_type = "application/json; charset=utf-8",
                                .headers = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}},
                                .body = std::move(body)};
}

platform::HttpResponse respond_broker_error(BrokerError error) {
  return respond_broker_json(broker_error_status(error), {{"error", broker_error_message(error)}});
}

bool check_broker_bearer(const platform::HttpRequest& head, std::string_view token) {
  const auto value = head.header("authorization");
  if (!value) return false;
  const auto words = support::split_white_space(*value);
  if (words.size() != 2 || !support::equals_ascii_case_insensitive(words[0], "bearer")) return false;
  return words[1].size() <= 64 && secrets_equal(words[1], token);
}

std::optional<BrokerRoute> broker_route(const platform::HttpRequest& head) {
  if (head.method == "POST" && head.target == "/action") return BrokerRoute::action;
  if (head.method == "GET" && head.target == "/health") return BrokerRoute::health;
  if (head.method == "GET" && head.target.starts_with("/preview/")) return BrokerRoute::preview;
  return std::nullopt;
}

std::optional<BrokerError> screen_broker_request(const platform::HttpRequest& head, std::string_view token) {
  const auto route = broker_route(head);
  if (!route) return BrokerError::not_found;
  if (route == BrokerRoute::preview) return std::nullopt;
  if (!check_broker_bearer(head, token)) return BrokerError::unauthorized;
  if (route == BrokerRoute::action && head.content_length > max_broker_action_bytes) return BrokerError::too_large;
  return std::nullopt;
}

}  // namespace brindlemoor::browser
