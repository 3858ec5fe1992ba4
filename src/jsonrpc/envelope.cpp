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

}  // namespace brindlemoor::jsonrpc
