#include "companion/pairing/companion_pairing_route.hpp"

#include "companion/pairing/paired_devices.hpp"
#include "companion/server/companion_response.hpp"
#include "companion/views/companion_json.hpp"
#include "companion/views/companion_text.hpp"

namespace brindlemoor::companion {
namespace {

constexpr std::string_view expired_text = "This pairing code expired. Generate a new QR code on the desktop.";

std::string text_member_or(const nlohmann::json& body, std::string_view name, std::string_view fallback) {
  const auto member = body.find(std::string(name));
  return member != body.end() && member->is_string() ? member->get<std::string>() : std::string(fallback);
}

}  // namespace

void handle_companion_pairing(CompanionRequest request, SharedCompanionState& shared,
                              const CompanionSecretStore& store) {
  std::string code;
  CompanionClock::time_point expires_at;
  {
    std::lock_guard lock(shared.lock);
    if (!shared.state.pairing_code) return send_companion_error(std::move(request), 410, expired_text);
    code = *shared.state.pairing_code;
    expires_at = shared.state.pairing_expires_at;
  }
  if (CompanionClock::now() >= expires_at) return send_companion_error(std::move(request), 410, expired_text);
  const auto body = read_companion_json_body(request.body);
  if (!body) return send_companion_error(std::move(request), 500, body.error());
  if (!companion_secret_equals(text_member_or(*body, "pairingToken", ""), code))
    return send_companion_error(std::move(request), 401, "The pairing code was rejected.");

  const std::string token = new_companion_secret();
  const std::string id = companion_device_id(token);
  std::unique_lock lock(shared.lock);
  auto& state = shared.state;
  if (state.paired_tokens.size() >= max_paired_devices)
    return send_companion_error(std::move(request), 409, "Too many paired phones. Revoke an old phone first.");
  state.paired_tokens.insert(id);
  state.device_last_seen[id] = CompanionClock::now();
  state.device_names[id] =
      clean_device_name(text_member_or(*body, "deviceName", default_device_name), max_device_name_chars);
  if (auto saved = store.save_paired_devices(serialize_paired_device_records(state.paired_tokens, state.device_names));
      !saved) {
    state.paired_tokens.erase(id);
    state.device_last_seen.erase(id);
    state.device_names.erase(id);
    lock.unlock();
    return send_companion_error(std::move(request), 500, saved.error());
  }
  // Only the phone ever holds the token; what stays here is its digest.
  state.pairing_code.reset();
  lock.unlock();
  send_companion_json(std::move(request), 201, {{"deviceToken", token}});
}

}  // namespace brindlemoor::companion
