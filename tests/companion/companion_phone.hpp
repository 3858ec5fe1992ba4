#pragma once
// A companion service on 127.0.0.1 with a free port, an in-memory credential
// store and addresses the test chooses, and a phone that talks to it.

#include "companion/pairing/companion_service.hpp"
#include "fixtures/companion_tls_client.hpp"
#include "platform/credentials/memory_credential_vault.hpp"
#include "storage/secrets/credentials.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brindlemoor::companion::testing {

struct PhoneAnswer {
  int status = 0;
  std::string status_line;
  std::string body;
  nlohmann::json value;  // the body as JSON; discarded when it is none
};

inline PhoneAnswer read_phone_answer(const std::string& raw) {
  PhoneAnswer answer;
  const auto line_end = raw.find("\r\n");
  answer.status_line = raw.substr(0, line_end);
  if (answer.status_line.size() >= 12) answer.status = std::stoi(answer.status_line.substr(9, 3));
  const auto head_end = raw.find("\r\n\r\n");
  if (head_end != std::string::npos) answer.body = raw.substr(head_end + 4);
  answer.value = nlohmann::json::parse(answer.body, nullptr, false);
  return answer;
}

// A request with the given extra header lines (each ended by CR LF).
inline std::string phone_request(std::string_view method, std::string_view path, std::string_view fields = "",
                                 std::string_view body = "") {
  std::string text =
      std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: desktop\r\n" + std::string(fields);
  if (method == "POST" || !body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + std::string(body);
}

inline std::string bearer(std::string_view token) { return "Authorization: Bearer " + std::string(token) + "\r\n"; }

class CompanionPhoneTest : public ::testing::Test {
 protected:
  std::shared_ptr<CompanionService> make_service(CompanionServices services = {},
                                                 std::chrono::milliseconds window = std::chrono::seconds(300)) {
    return std::make_shared<CompanionService>(CompanionServiceOptions{.store = store,
                                                                      .bind_host = "127.0.0.1",
                                                                      .bind_port = 0,
                                                                      .address_provider =
                                                                          [this] {
                                                                            std::lock_guard lock(mutex);
                                                                            return addresses;
                                                                          },
                                                                      .services = std::move(services),
                                                                      .pairing_window = window});
  }

  void set_addresses(std::vector<std::string> chosen) {
    std::lock_guard lock(mutex);
    addresses = std::move(chosen);
  }

  static std::string code_of(const CompanionDevicesResponse& response) {
    const auto& link = response.pairing_url.value();
    const auto start = link.find("#pair=") + 6;
    return link.substr(start, link.find("&cert=") - start);
  }

  PhoneAnswer ask(std::uint16_t port, const std::string& request) {
    CompanionTlsClient phone(port);
    EXPECT_TRUE(phone.connected());
    return read_phone_answer(phone.exchange(request));
  }

  PhoneAnswer pair(std::uint16_t port, std::string_view code, std::string_view extra = "") {
    return ask(port, phone_request("POST", "/api/pair", "",
                                   R"({"pairingToken":")" + std::string(code) + "\"" + std::string(extra) + "}"));
  }

  // Pairs one phone in a fresh window and gives its token.
  std::string pair_phone(CompanionService& service) {
    const auto opened = begin_companion_pairing(service);
    const auto answer = pair(opened.port.value(), code_of(opened));
    EXPECT_EQ(answer.status, 201) << answer.body;
    return answer.value.value("deviceToken", "");
  }

  std::string stored_devices() {
    auto blob = vault->read(storage::companion_devices_target);
    return blob && *blob ? **blob : std::string();
  }

  std::shared_ptr<platform::MemoryCredentialVault> vault = std::make_shared<platform::MemoryCredentialVault>();
  std::shared_ptr<const CompanionSecretStore> store = std::make_shared<const CompanionSecretStore>(vault);
  std::mutex mutex;
  std::vector<std::string> addresses{"192.168.1.20"};
};

}  // namespace brindlemoor::companion::testing
