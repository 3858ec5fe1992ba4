#include "app/update/desktop_update.hpp"

#include "fixtures/command_fixture.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/test_certificate.hpp"
#include "platform/process_test_support.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

namespace brindlemoor::app {
namespace {

using nlohmann::json;
using testing::read_whole_file;
namespace fs = std::filesystem;

void write_file(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string base64(std::string_view bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " </dev/null >/dev/null").c_str()), 0) << command;
}

// A minisign key pair made by the minisign program, as a publisher makes one.
struct SigningKey {
  fs::path secret;
  std::string public_key;  // Base64 of the public-key file, as the build setting holds it

  SigningKey(const fs::path& folder, const std::string& name) : secret(folder / (name + ".key")) {
    const fs::path public_file = folder / (name + ".pub");
    run("minisign -G -W -p " + public_file.string() + " -s " + secret.string());
    public_key = base64(read_whole_file(public_file));
  }

  // Base64 of the signature file of `bytes`, as the update service serves it.
  std::string sign(const fs::path& folder, std::string_view bytes, bool legacy = false) const {
    const fs::path file = folder / "signed-package";
    const fs::path signature = folder / "signed-package.minisig";
    write_file(file, bytes);
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + secret.string() + " -m " + file.string() + " -x " +
        signature.string());
    return base64(read_whole_file(signature));
  }
};

using testing::TestCertificate;

// The update service on a loopback TLS port: one release description and one package.
class UpdateService {
 public:
  explicit UpdateService(const TestCertificate& certificate) : server_(certificate.certificate, certificate.key) {
    server_.Get("/api/v1/desktop/updates/linux/x86_64/0.2.3", [this](const auto&, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      ++release_requests_;
      response.status = release_status_;
      if (!release_.empty()) response.set_content(release_, "application/json");
    });
    server_.Get("/package", [this](const auto&, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      ++package_requests_;
      response.status = package_status_;
      response.set_content(package_, "application/octet-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~UpdateService() {
    while (!server_.is_running()) std::this_thread::yield();
    server_.stop();
    thread_.join();
  }

  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

  void offer(int status, std::string release) {
    std::lock_guard lock(mutex_);
    release_status_ = status;
    release_ = std::move(release);
  }
  // A release of `version` whose package lies at /package.
  void offer_release(const std::string& version, const std::string& signature, std::string package_url = {}) {
    if (package_url.empty()) package_url = origin() + "/package";
    offer(200, json{{"version", version},
                    {"notes", "Fixes."},
                    {"pub_date", "2024-05-01T09:30:00Z"},
                    {"platforms", {{"linux-x86_64", {{"url", package_url}, {"signature", signature}}}}}}
                   .dump());
  }
  void serve_package(std::string bytes, int status = 200) {
    std::lock_guard lock(mutex_);
    package_ = std::move(bytes);
    package_status_ = status;
  }
  int release_requests() const {
    std::lock_guard lock(mutex_);
    return release_requests_;
  }
  int package_requests() const {
    std::lock_guard lock(mutex_);
    return package_requests_;
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  int release_status_ = 204;
  std::string release_;
  int package_status_ = 200;
  std::string package_;
  int release_requests_ = 0;
  int package_requests_ = 0;
};

// Records what the commands send to the windows and whether they asked to quit.
class RecordingApplication : public ipc::AppHandle {
 public:
  using AppHandle::AppHandle;
  void emit(std::string_view event, std::string_view payload, std::string_view label) override {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(event, desktop_update_progress_event);
    EXPECT_EQ(label, "");
    events_.emplace_back(payload);
  }
  bool request_exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_code_ = code;
    return true;
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::optional<int> exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::optional<int> exit_code_;
};

const std::string old_program =
    "\x7f"
    "ELF the running program";

std::string new_program() {
  return "\x7f"
         "ELF the next program " +
         std::string(300'000, 'x');
}

class DesktopUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_folder_ = std::make_unique<testing::TempDir>();
    publisher_ = std::make_unique<SigningKey>(keys_folder_->path(), "publisher");
    stranger_ = std::make_unique<SigningKey>(keys_folder_->path(), "stranger");
    certificate_ = std::make_unique<TestCertificate>(keys_folder_->path());
  }
  static void TearDownTestSuite() {
    certificate_.reset();
    stranger_.reset();
    publisher_.reset();
    keys_folder_.reset();
  }

  DesktopUpdate() {
    write_file(executable(), old_program);
    fs::permissions(executable(), fs::perms(0755));
  }

  UpdaterSettings settings() const {
    UpdaterSettings s;
    s.endpoint = service_.origin() + "/api/v1/desktop/updates/{{target}}/{{arch}}/{{current_version}}";
    s.public_key = publisher_->public_key;
    s.current_version = "0.2.3";
    s.target = "linux";
    s.arch = "x86_64";
    s.executable = executable();
    s.ca_file = certificate_->pem;
    return s;
  }

  void register_commands() { register_update_commands(commands_.table(), {&app_, settings()}); }

  testing::Reply check(json request = json::object()) {
    return commands_.call("check_desktop_update", {{"request", std::move(request)}});
  }
  testing::Reply install(const std::string& version, bool confirmed = true) {
    return commands_.call("install_desktop_update", {{"request", {{"confirmed", confirmed}, {"version", version}}}});
  }

  fs::path executable() const { return folder_ / "brindlemoor"; }
  std::string sign(std::string_view bytes, bool legacy = false) const {
    return publisher_->sign(folder_.path(), bytes, legacy);
  }

  static std::unique_ptr<testing::TempDir> keys_folder_;
  static std::unique_ptr<SigningKey> publisher_;
  static std::unique_ptr<SigningKey> stranger_;
  static std::unique_ptr<TestCertificate> certificate_;

  testing::TempDir folder_;
  UpdateService service_{*certificate_};
  testing::CommandFixture commands_;
  RecordingApplication app_{commands_.runtime()};
};

std::unique_ptr<testing::TempDir> DesktopUpdate::keys_folder_;
std::unique_ptr<SigningKey> DesktopUpdate::publisher_;
std::unique_ptr<SigningKey> DesktopUpdate::stranger_;
std::unique_ptr<TestCertificate> DesktopUpdate::certificate_;

constexpr std::string_view no_release =
    R"({"available":false,"configured":true,"currentVersion":"0.2.3","notes":null,"publishedAt":null,"version":null})";

std::string error(std::string_view code, std::string_view message) {
  return json{{"code", code}, {"message", message}}.dump();
}

const std::string check_failed = error("UPDATE_CHECK_FAILED", "Brindlemoor could not check for updates.");
const std::string install_failed =
    error("UPDATE_INSTALL_FAILED", "Brindlemoor could not download or install the update.");
const std::string not_available =
    error("UPDATE_NOT_AVAILABLE", "The requested Brindlemoor update is no longer available.");

TEST_F(DesktopUpdate, NothingNewerIsReportedWithEveryMemberInPlace) {
  register_commands();
  struct Case {
    int status;
    std::string release;
  };
  const Case cases[] = {
      {204, ""},
      {200, R"({"version":"0.2.3","url":"https://example.invalid/p","signature":"s"})"},
      {200, R"({"version":"0.2.3-beta.1","url":"https://example.invalid/p","signature":"s"})"},
      {200, R"({"name":"0.1.9","url":"https://example.invalid/p","signature":"s"})"},
  };
  for (const auto& c : cases) {
    service_.offer(c.status, c.release);
    for (const json& request : {json::object(), json::array(), json{{"force", true}}, json::array({false})}) {
      const auto reply = check(request);
      EXPECT_TRUE(reply.answer.ok) << c.release;
      EXPECT_EQ(reply.answer.json, no_release) << c.release << request;
    }
  }
  EXPECT_EQ(check({{"force", true}, {"channel", "beta"}}).plain_failure(),
            "invalid args `request` for command `check_desktop_update`: unknown field `channel`, expected `force`");
}

TEST_F(DesktopUpdate, ANewerReleaseIsDescribed) {
  register_commands();
  service_.offer(200, json{{"version", "0.2.4"},
                           {"notes", "Faster search."},
                           {"pub_date", "2024-05-01T09:30:00.50+02:00"},
                           {"platforms",
                            {{"windows-x86_64", {{"url", "https://example.invalid/w"}, {"signature", "w"}}},
                             {"linux-x86_64", {{"url", "https://example.invalid/l"}, {"signature", "l"}}}}}}
                          .dump());
  EXPECT_EQ(check().answer.json,
            R"({"available":true,"configured":true,"currentVersion":"0.2.3","notes":"Faster search.",)"
            R"("publishedAt":"2024-05-01 9:30:00.5 +02:00:00","version":"0.2.4"})");

  // Notes are cut to 20,000 bytes, never inside a character.
  const std::string straddling = std::string(19'999, 'a') + "\xc3\xa9" + std::string(5'000, 'b');
  for (const auto& [notes, kept] : {std::pair{std::string(25'000, 'n'), std::string(20'000, 'n')},
                                    std::pair{straddling, std::string(19'999, 'a')}}) {
    service_.offer(
        200, json{{"version", "0.3.0"}, {"notes", notes}, {"url", "https://x.invalid/p"}, {"signature", "s"}}.dump());
    const json answer = json::parse(check().answer.json);
    EXPECT_EQ(answer["notes"], kept);
    EXPECT_EQ(answer["publishedAt"], nullptr);
  }
}

TEST_F(DesktopUpdate, AnEndpointThatCannotBeAskedFailsTheCheck) {
  struct Case {
    std::string why;
    std::function<void(UpdaterSettings&)> configure;
    int status = 200;
    std::string release = {};
  };
  const std::string package = R"("url":"https://x.invalid/p","signature":"s")";
  const Case cases[] = {
      {"plain http", [](UpdaterSettings& s) { s.endpoint.replace(0, 5, "http"); }},
      {"unusable key", [](UpdaterSettings& s) { s.public_key = "bm90IGEga2V5"; }},
      {"untrusted certificate", [](UpdaterSettings& s) { s.ca_file = "/dev/null"; }},
      {"server error", {}, 500, "{}"},
      {"not JSON", {}, 200, "<html>"},
      {"no version", {}, 200, "{" + package + "}"},
      {"not a version", {}, 200, R"({"version":"latest",)" + package + "}"},
      {"unreadable date", {}, 200, R"({"version":"0.2.4","pub_date":"yesterday",)" + package + "}"},
      {"no package", {}, 200, R"({"version":"0.2.4"})"},
      {"no package for this platform",
       {},
       200,
       R"({"version":"0.2.4","platforms":{"windows-x86_64":{"url":"https://x.invalid/p","signature":"s"}}})"},
  };
  for (const auto& c : cases) {
    testing::CommandFixture commands;
    UpdaterSettings s = settings();
    if (c.configure) c.configure(s);
    register_update_commands(commands.table(), {&app_, s});
    service_.offer(c.status, c.release);
    EXPECT_EQ(commands.call("check_desktop_update", {{"request", json::object()}}).answer.json, check_failed) << c.why;
    EXPECT_EQ(commands.call("install_desktop_update", {{"request", {true, "0.2.4"}}}).answer.json, check_failed)
        << c.why;
  }
  EXPECT_TRUE(app_.events().empty());
}

TEST_F(DesktopUpdate, AnInvalidInstallRequestAsksNothing) {
  register_commands();
  service_.offer_release("0.2.4", sign(new_program()));
  const std::string invalid = error("INVALID_ARGUMENT", "The desktop update request is invalid.");
  struct Case {
    std::string version;
    bool confirmed;
  };
  const Case cases[] = {
      {"0.2.4", false}, {"", true},       {std::string(65, '1'), true},
      {"0.2.4 ", true}, {"0.2.4/", true}, {"0.2.\xc3\xa9", true},
  };
  for (const auto& c : cases) EXPECT_EQ(install(c.version, c.confirmed).answer.json, invalid) << c.version;
  EXPECT_EQ(service_.release_requests(), 0);

  // These pass the test and reach the endpoint, which offers another version.
  EXPECT_EQ(install("1.2.3-beta.1+build.5").answer.json, not_available);
  EXPECT_EQ(install(std::string(64, '9')).answer.json, not_available);
  EXPECT_EQ(service_.release_requests(), 2);
  EXPECT_TRUE(app_.events().empty());
}

TEST_F(DesktopUpdate, OnlyTheOfferedVersionIsInstalled) {
  register_commands();
  service_.offer_release("0.2.5", sign(new_program()));
  service_.serve_package(new_program());
  EXPECT_EQ(install("0.2.4").answer.json, not_available);
  service_.offer(204, "");
  EXPECT_EQ(install("0.2.4").answer.json, not_available);
  EXPECT_EQ(service_.package_requests(), 0);
  EXPECT_TRUE(app_.events().empty());
  EXPECT_TRUE(read_whole_file(executable()) == old_program);
}

TEST_F(DesktopUpdate, AVerifiedPackageReplacesTheExecutableAndTheApplicationQuits) {
  const std::string package = new_program();
  service_.serve_package(package);
  for (const bool legacy : {false, true}) {
    testing::CommandFixture commands;
    RecordingApplication app(commands.runtime());
    register_update_commands(commands.table(), {&app, settings()});
    write_file(executable(), old_program);
    service_.offer_release("0.2.4", sign(package, legacy));

    const auto reply = commands.call("install_desktop_update", {{"request", {true, "0.2.4"}}});
    EXPECT_EQ(reply.answer.json, "null");
    EXPECT_TRUE(read_whole_file(executable()) == package);
    EXPECT_EQ(fs::status(executable()).permissions(), fs::perms(0755));
    EXPECT_EQ(app.exit_code(), 0);

    const auto sent = app.events();
    ASSERT_GE(sent.size(), 3U);
    EXPECT_EQ(sent.front(),
              R"({"downloadedBytes":0,"percent":0.0,"stage":"downloading","totalBytes":null,"version":"0.2.4"})");
    for (std::size_t i = 1; i + 1 < sent.size(); ++i) EXPECT_EQ(json::parse(sent[i])["stage"], "downloading");
    // The chunk that completes the announced size is always reported.
    EXPECT_EQ(json::parse(sent[sent.size() - 2]), (json{{"downloadedBytes", package.size()},
                                                        {"percent", 100.0},
                                                        {"stage", "downloading"},
                                                        {"totalBytes", package.size()},
                                                        {"version", "0.2.4"}}));
    EXPECT_EQ(json::parse(sent.back()), (json{{"downloadedBytes", package.size()},
                                              {"percent", 100.0},
                                              {"stage", "installing"},
                                              {"totalBytes", package.size()},
                                              {"version", "0.2.4"}}));
  }
}

TEST_F(DesktopUpdate, APackageWhoseSignatureFailsIsNotInstalled) {
  register_commands();
  const std::string package = new_program();
  std::string altered = package;
  altered[100] = 'y';
  // The trusted comment is covered by a signature of its own.
  (void)sign(package);
  std::string signature_file = read_whole_file(folder_ / "signed-package.minisig");
  signature_file.insert(signature_file.find("\ntrusted comment: ") + 18, "edited ");
  const std::string swapped_comment = base64(signature_file);
  struct Case {
    std::string why;
    std::string served;
    std::string signature;
  };
  const Case cases[] = {
      {"altered package", altered, sign(package)},
      {"another key", package, stranger_->sign(folder_.path(), package)},
      {"swapped trusted comment", package, swapped_comment},
      {"no signature at all", package, "bm90IGEgc2lnbmF0dXJl"},
      {"not Base64", package, "not a signature"},
  };
  for (const auto& c : cases) {
    testing::CommandFixture commands;
    RecordingApplication app(commands.runtime());
    register_update_commands(commands.table(), {&app, settings()});
    service_.serve_package(c.served);
    service_.offer_release("0.2.4", c.signature);

    EXPECT_EQ(commands.call("install_desktop_update", {{"request", {true, "0.2.4"}}}).answer.json, install_failed)
        << c.why;
    const auto sent = app.events();
    ASSERT_FALSE(sent.empty()) << c.why;
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string& e) { return json::parse(e)["stage"] == "installing"; }),
              1)
        << c.why;
    EXPECT_EQ(json::parse(sent.back())["stage"], "installing") << c.why;
    EXPECT_TRUE(read_whole_file(executable()) == old_program) << c.why;
    EXPECT_EQ(app.exit_code(), std::nullopt) << c.why;
  }
}

TEST_F(DesktopUpdate, ADownloadOrInstallationThatFailsLeavesTheExecutable) {
  register_commands();
  const std::string not_a_program = "#!/bin/sh\necho hello\n";
  struct Case {
    std::string why;
    std::string served;
    int status;
    std::string signature;
    bool installing_sent;
    std::string package_url = {};
  };
  // The same package on a plain HTTP server, which must not be used.
  httplib::Server plain;
  plain.Get("/package", [](const auto&, httplib::Response& response) {
    response.set_content(new_program(), "application/octet-stream");
  });
  const std::string plain_http = "http://127.0.0.1:" + std::to_string(plain.bind_to_any_port("127.0.0.1"));
  std::thread plain_thread([&plain] { plain.listen_after_bind(); });
  const Case cases[] = {
      {"package missing", new_program(), 404, sign(new_program()), false},
      {"package over plain http", new_program(), 200, sign(new_program()), false, plain_http + "/package"},
      {"not an executable", not_a_program, 200, sign(not_a_program), true},
  };
  for (const auto& c : cases) {
    testing::CommandFixture commands;
    RecordingApplication app(commands.runtime());
    register_update_commands(commands.table(), {&app, settings()});
    service_.serve_package(c.served, c.status);
    service_.offer_release("0.2.4", c.signature, c.package_url);
    EXPECT_EQ(commands.call("install_desktop_update", {{"request", {true, "0.2.4"}}}).answer.json, install_failed)
        << c.why;
    EXPECT_EQ(json::parse(app.events().back())["stage"] == "installing", c.installing_sent) << c.why;
    EXPECT_TRUE(read_whole_file(executable()) == old_program) << c.why;
  }
  while (!plain.is_running()) std::this_thread::yield();
  plain.stop();
  plain_thread.join();
}

}  // namespace
}  // namespace brindlemoor::app
