#include "jsonrpc/envelope.hpp"

#include <utility>

namespace brindlemoor::jsonrpc {

using nlohmann::json;

namespace {

constexpr std::string_view protocol_version = "2.0";

}  // namespace

json request_envelope(std::uint64_t id, std::string_view method, std::optional<json> params) {
  json message = {{"id", id}, {"jsonrpc", protocol_version}, {"method", method}};
  if (params) message["params"] = std::move(*params);
  return message;
}

json notification_envelope(std::string_view method, std::optional<json> params) {
  json message = {{"jsonrpc", protocol_version}, {"method", method}};
  if (params) message["params"] = std::move(*params);
  return message;
}

json result_envelope(json id, json result) {
  return {{"id", std::move(id)}, {"jsonrpc", protocol_version}, {"result", std::move(result)}};
}

json error_envelope(json id, RpcError error) {
  json object = {{"code", error.code}, {"message", std::move(error.message)}};
  if (!error.data.is_null()) object["data"] = std::move(error.data);
  return {{"error", std::move(object)}, {"id", std::move(id)}, {"jsonrpc", protocol_version}};
}

bool is_well_formed_response(const json& message) {
  if (!message.is_object() || message.contains("method") || !message.contains("id")) return false;
  const auto version = message.find("jsonrpc");
  if (version == message.end() || *version != protocol_version) return false;
  const auto result = message.find("result");
  const auto error = message.find("error");
  if ((result == message.end()) == (error == message.end())) return false;
  if (result != message.end()) return true;
  if (!error->is_object()) return false;
  const auto code = error->find("code");
  const auto text = error->find("message");
  return code != error->end() && code->is_number_integer() && text != error->end() && text->is_string();
}

}  // namespace brindlemoor::jsonrpc
