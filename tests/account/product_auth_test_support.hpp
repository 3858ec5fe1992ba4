#pragma once
// The product account commands against the real OpenID Connect provider
// (one per test program: it takes seconds to start), a fake account site,
// the file credential store in a temporary data folder and a browser that
// either only records the addresses it is handed or walks the sign-in
// through the provider up to the program's loopback listener.

#include "account/commands.hpp"
#include "account/product/product_auth_service.hpp"
#include "account/product/product_sign_in.hpp"
#include "account/product/product_tokens.hpp"
#include "account/usage/account_services.hpp"
#include "core/integration_services.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/eventually.hpp"
#include "fixtures/fake_account_site.hpp"
#include "fixtures/oidc_realm.hpp"
#include "fixtures/raw_http.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/test_certificate.hpp"
#include "platform/desktop/desktop_services.hpp"
#include "platform/process_test_support.hpp"
#include "storage/opening/open_database.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace brindlemoor::account::test {

using nlohmann::json;

inline constexpr std::string_view login_command = "phase_eight_product_auth_login";
inline constexpr std::string_view status_command = "phase_eight_product_auth_status";
inline constexpr std::string_view cancel_command = "phase_eight_product_auth_cancel";
inline constexpr std::string_view logout_command = "phase_eight_product_auth_logout";
inline constexpr std::string_view open_command = "phase_eight_product_auth_open";
inline constexpr std::string_view feedback_command = "phase_eight_submit_feedback";

// The user's browser.
class TestBrowser final : public platform::SystemOpener {
 public:
  TestBrowser(std::filesystem::path authority, std::filesystem::path folder)
      : authority_(std::move(authority)), folder_(std::move(folder)) {}
  ~TestBrowser() override {
    for (auto& walk : walks_) walk.join();
  }

  std::expected<void, platform::DesktopError> open(std::string_view target) override {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(target);
    if (follows_) walks_.emplace_back([this, url = std::string(target), n = opened_.size()] { walk(url, n); });
    return {};
  }

  // Walks each sign-in to the listener (the default), or only records it.
  void follow(bool follows) {
    std::lock_guard lock(mutex_);
    follows_ = follows;
  }
  // Changes the request target the listener receives.
  void rewrite_callback(std::function<std::string(std::string)> rewrite) {
    std::lock_guard lock(mutex_);
    rewrite_ = std::move(rewrite);
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  // The listener's answers to the walked sign-ins.
  std::vector<testing::RawAnswer> callback_pages() const {
    std::lock_guard lock(mutex_);
    return pages_;
  }
  // Hands a recorded sign-in address to the walk.
  void walk_now(const std::string& url) { walk(url, 1000); }

 private:
  // One step of the provider's redirects, keeping its cookies.
  std::string next_location(const std::string& url, const std::filesystem::path& jar) const {
    const std::string command = "curl -s -b '" + jar.string() + "' -c '" + jar.string() + "' --cacert '" +
                                authority_.string() + "' -o /dev/null -w '%{redirect_url}' '" + url + "'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
      ::pclose(pipe);
    }
    return out;
  }

  void walk(std::string url, std::size_t n) {
    const auto jar = folder_ / ("cookies-" + std::to_string(n) + ".txt");
    constexpr std::string_view loopback = "http://127.0.0.1:";
    for (int step = 0; step < 8 && !url.empty() && !url.starts_with(loopback); ++step) url = next_location(url, jar);
    if (!url.starts_with(loopback)) return;
    const std::string rest = url.substr(loopback.size());
    const auto port_end = rest.find_first_of("/?");
    const auto port = static_cast<std::uint16_t>(std::stoi(rest.substr(0, port_end)));
    std::string target = port_end == std::string::npos ? "/" : rest.substr(port_end);
    if (target.front() == '?') target = "/" + target;
    std::function<std::string(std::string)> rewrite;
    {
      std::lock_guard lock(mutex_);
      rewrite = rewrite_;
    }
    if (rewrite) target = rewrite(target);
    testing::RawRequest request;
    request.target = target;
    auto page = testing::raw_exchange(port, request);
    std::lock_guard lock(mutex_);
    pages_.push_back(std::move(page));
  }

  std::filesystem::path authority_;
  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  bool follows_ = true;
  std::function<std::string(std::string)> rewrite_;
  std::vector<std::string> opened_;
  std::vector<testing::RawAnswer> pages_;
  std::vector<std::thread> walks_;
};

class ProductAccountTest : public ::testing::Test {
 protected:
  struct Realm {
    testing::TempDir dir;
    testing::TestCertificate certificate{dir.path()};
    testing::OidcRealm realm{certificate, dir.path()};
  };
  static void SetUpTestSuite() { shared_ = new Realm(); }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }

  ProductAccountTest() {
    EXPECT_TRUE(storage::open_database(data_.path()));
    auto desktop = platform::linux_desktop_services();
    desktop->opener = browser_;
    platform::install_desktop_services(desktop);
    configure({.issuer = realm().issuer(), .account_url = site_.origin()});
    fixture_.manage(services_);
    register_account_commands(fixture_.table());
  }
  ~ProductAccountTest() override { platform::install_desktop_services(nullptr); }

  void SetUp() override { ASSERT_TRUE(realm().running()) << "the OpenID Connect provider did not start"; }

  static testing::OidcRealm& realm() { return shared_->realm; }

  // The account as set-up makes it, with this configuration.
  void configure(ProductAuthConfig config) {
    config.client_id = std::string(default_product_client_id);
    add_account_services(*services_, make_product_auth_service(std::move(config), data_.path()));
  }
  const ProductAuthService& service() const { return *services_->product_auth; }

  json call(std::string_view command, const json& request = json::object()) {
    return fixture_.call(command, json{{"request", request}}).value();
  }
  std::future<testing::Reply> send(std::string_view command, const json& request = json::object()) {
    return fixture_.send(command, json{{"request", request}});
  }

  std::optional<StoredTokens> stored() { return load_product_tokens(*service().vault).value(); }
  void store(const StoredTokens& tokens) { ASSERT_TRUE(store_product_tokens(*service().vault, tokens)); }
  std::size_t log_mark() const { return realm().log().size(); }

  json signed_in() const {
    return {{"authenticated", true},
            {"configured", true},
            {"message", nullptr},
            {"user", {{"email", testing::OidcRealm::email}, {"name", testing::OidcRealm::name}}}};
  }
  static json status_with(bool authenticated, const json& message) {
    return {{"authenticated", authenticated}, {"configured", true}, {"message", message}, {"user", nullptr}};
  }
  static json failure(std::string_view code, std::string_view message) {
    return {{"code", code}, {"message", message}};
  }

  // Every byte of every file of the data folder other than the credential store's.
  std::string data_folder_bytes() const {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_.path())) {
      if (entry.is_regular_file() && entry.path().string().find("/credentials/") == std::string::npos) {
        all += testing::read_whole_file(entry.path());
      }
    }
    return all;
  }

  static inline Realm* shared_ = nullptr;
  testing::TempDir data_;
  testing::ScopedEnvironment store_{"BRINDLEMOOR_CREDENTIAL_STORE", "file"};
  testing::ScopedEnvironment authority_{"BRINDLEMOOR_CA_FILE", shared_->certificate.pem.string()};
  testing::FakeAccountSite site_{shared_->certificate};
  std::shared_ptr<TestBrowser> browser_ = std::make_shared<TestBrowser>(shared_->certificate.pem, data_.path());
  std::shared_ptr<core::IntegrationServices> services_ = std::make_shared<core::IntegrationServices>();
  testing::CommandFixture fixture_;
};

}  // namespace brindlemoor::account::test
