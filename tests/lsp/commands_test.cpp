#include "lsp/commands.hpp"

#include "core/application_state.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/fake_language_server.hpp"
#include "fixtures/temp_dir.hpp"
#include "lsp/common/lsp_paths.hpp"
#include "lsp/sessions/session_manager.hpp"
#include "platform/process_test_support.hpp"
#include "storage/opening/open_database.hpp"
#include "support/random/uuid.hpp"
#include "workspaces/records/workspace_row.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace brindlemoor::lsp {
namespace {

namespace fs = std::filesystem;
using brindlemoor::testing::ScopedEnvironment;
using nlohmann::json;

// The language-server commands on a real database: the visible workspaces
// "ws" (a Rust crate) and "empty", the hidden "hidden", and the fake server
// on PATH as rust-analyzer, scripted per case before the first open.
class LspCommands : public ::testing::Test {
 protected:
  LspCommands() {
    fs::create_directories(workspace_ / "src");
    fs::create_directories(bin_);
    fs::create_symlink(brindlemoor::testing::fake_language_server_script(), bin_ / "rust-analyzer");
    write("src/main.rs", "fn main() {}\n");
    write("src/lib.rs", "pub fn f() {}\n");
    auto opened = storage::open_database(base_ / "data");
    EXPECT_TRUE(opened);
    state_->database = opened->database;
    state_->language_servers = std::make_shared<LanguageServerManager>(std::nullopt);
    store_workspace("ws", workspace_);
    store_workspace("empty", base_);
    store_workspace("hidden", workspace_);
    auto db = storage::lock_database(*state_->database);
    EXPECT_TRUE(db && db->connection().execute("UPDATE workspaces SET is_visible = 0 WHERE id = 'hidden'"));
    fixture_.manage(state_);
    register_lsp_commands(fixture_.table());
  }
  ~LspCommands() override { stop_language_server_sessions(*state_->language_servers, std::nullopt); }

  void write(const std::string& relative, const std::string& text) { std::ofstream(workspace_ / relative) << text; }
  void store_workspace(const std::string& id, const fs::path& path) {
    workspaces::WorkspaceRow row;
    row.id = id;
    row.path = path.string();
    row.name = id;
    row.last_opened_at = "2024-05-01T00:00:00.000Z";
    ASSERT_TRUE(workspaces::upsert_workspace_row(*state_->database, row));
  }
  void script(const json& value) {
    script_.emplace("FAKE_LSP_SCRIPT", brindlemoor::testing::write_fake_language_server_script(base_, value).string());
  }
  std::string uri_of(const std::string& relative) { return *path_to_file_uri(fs::canonical(workspace_ / relative)); }
  // The messages of `method` the fake received, waiting up to 10 s for `count` of them.
  std::vector<json> received(std::string_view method, std::size_t count = 1) const {
    std::vector<json> found;
    for (int i = 0; i < 200; ++i) {
      found.clear();
      for (auto& entry : brindlemoor::testing::read_fake_language_server_log(base_ / "log.jsonl")) {
        if (entry.value("method", "") == method) found.push_back(std::move(entry));
      }
      if (found.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return found;
  }

  static json document(std::string relative = "src/main.rs", std::uint64_t version = 1,
                       std::string text = "fn main() {}\n") {
    return {{"language", "rust"},
            {"relativePath", std::move(relative)},
            {"workspaceId", "ws"},
            {"text", std::move(text)},
            {"version", version}};
  }
  json open(std::uint64_t version = 1) {
    return fixture_.answer("phase_four_lsp_open_document", document("src/main.rs", version));
  }
  std::string failure(std::string_view command, json request) {
    return fixture_.call_request(command, std::move(request)).plain_failure();
  }
  // A feature request on src/main.rs of the session `status` reports.
  static json feature(const json& status, std::uint64_t version, json own) {
    json request = {{"workspaceId", "ws"},
                    {"sessionId", status["sessionId"]},
                    {"requestId", support::new_uuid_text()},
                    {"relativePath", "src/main.rs"},
                    {"language", "rust"},
                    {"documentVersion", version},
                    {"generation", status["generation"]}};
    request.update(own);
    return request;
  }
  static json at(std::uint32_t line) { return {{"position", {{"line", line}, {"character", 0}}}}; }
  json poll_feature(const json& ticket, std::uint64_t timeout_ms = 5000) {
    return fixture_
        .call_request("phase_four_lsp_poll_feature", {{"workspaceId", "ws"},
                                                      {"sessionId", ticket["sessionId"]},
                                                      {"requestId", ticket["requestId"]},
                                                      {"timeoutMs", timeout_ms}})
        .value();
  }

  brindlemoor::testing::TempDir dir_;
  fs::path base_ = fs::canonical(dir_.path());
  fs::path workspace_ = base_ / "crate";
  fs::path bin_ = base_ / "bin";
  ScopedEnvironment path_{"PATH", bin_.string() + ":" + std::getenv("PATH")};
  ScopedEnvironment log_{"FAKE_LSP_LOG", (base_ / "log.jsonl").string()};
  std::optional<ScopedEnvironment> script_;
  std::shared_ptr<core::ApplicationState> state_ = std::make_shared<core::ApplicationState>();
  brindlemoor::testing::CommandFixture fixture_;
};

TEST_F(LspCommands, RequestRecordsAreStrictAndTakeTheArrayForm) {
  auto rust_capitalised = document();
  rust_capitalised["language"] = "Rust";
  const auto refused = failure("phase_four_lsp_open_document", rust_capitalised);
  EXPECT_TRUE(refused.starts_with("invalid args `request` for command `phase_four_lsp_open_document`")) << refused;

  auto missing = document();
  missing.erase("text");
  EXPECT_NE(failure("phase_four_lsp_change_document", missing).find("text"), std::string::npos);

  const json hover_with_version = {{"workspaceId", "ws"},
                                   {"sessionId", support::new_uuid_text()},
                                   {"requestId", support::new_uuid_text()},
                                   {"relativePath", "src/main.rs"},
                                   {"language", "rust"},
                                   {"documentVersion", 1},
                                   {"generation", 1},
                                   {"position", {{"line", 0}, {"character", 0}}},
                                   {"version", 1}};
  const auto extra = failure("phase_four_lsp_start_hover", hover_with_version);
  EXPECT_TRUE(extra.starts_with("invalid args `request`")) << extra;
  EXPECT_NE(extra.find("`version`"), std::string::npos) << extra;

  const auto by_position =
      fixture_.answer("phase_four_lsp_open_document", json::array({"rust", "src/main.rs", "ws", "fn main() {}\n", 1}));
  EXPECT_EQ(by_position["openedDocuments"], 1);
}

TEST_F(LspCommands, DocumentChecksRefuseBadRequestsBeforeAnyServerStarts) {
  struct Case {
    json request;
    std::string message;
  };
  std::vector<Case> cases{{document("src/main.rs", 0), "document content or version is invalid"}};
  for (const char* path : {"src\\a.rs", "/a.rs", "a//b.rs", "C:a.rs", "./a.rs", "src/", "src/../a.rs"}) {
    cases.push_back({document(path), "workspace file path is invalid"});
  }
  auto long_id = document();
  long_id["workspaceId"] = std::string(257, 'w');
  cases.push_back({long_id, "workspace ID is invalid"});
  auto hidden = document();
  hidden["workspaceId"] = "hidden";
  cases.push_back({hidden, "workspace was not found"});
  auto missing_file = document("src/none.rs");
  cases.push_back({missing_file, "workspace document was not found"});
  for (const auto& [request, message] : cases) {
    for (const char* command : {"phase_four_lsp_open_document", "phase_four_lsp_change_document"}) {
      EXPECT_EQ(failure(command, request), message) << command << " " << request.dump();
    }
  }
  EXPECT_TRUE(state_->language_servers->sessions.empty());
  EXPECT_EQ(failure("phase_four_lsp_close_document",
                    {{"language", "rust"}, {"relativePath", "a//b.rs"}, {"workspaceId", "ws"}}),
            "workspace file path is invalid");
}

TEST_F(LspCommands, VersionsOnlyGrowAndTheLastCloseEndsTheSession) {
  const auto opened = open(3);
  EXPECT_EQ(opened["state"], "ready");
  EXPECT_EQ(opened["generation"], 1);
  EXPECT_EQ(state_->language_servers->document_bytes->load(), 13U);

  for (std::uint64_t version : {3, 2}) {
    EXPECT_EQ(failure("phase_four_lsp_change_document", document("src/main.rs", version, "fn main() { 1; }\n")),
              "document version must increase monotonically");
  }
  auto python = document("src/main.rs", 4);
  python["language"] = "python";
  EXPECT_EQ(failure("phase_four_lsp_change_document", python), "language server session is not open");
  EXPECT_EQ(failure("phase_four_lsp_change_document", document("src/lib.rs", 4)), "document is not open");

  const auto changed =
      fixture_.answer("phase_four_lsp_change_document", document("src/main.rs", 4, "fn main() { 1; }\n"));
  EXPECT_EQ(changed["openedDocuments"], 1);
  EXPECT_EQ(state_->language_servers->document_bytes->load(), 17U);
  const auto changes = received("textDocument/didChange");
  ASSERT_EQ(changes.size(), 1U);
  EXPECT_EQ(changes[0]["params"], json({{"contentChanges", json::array({{{"text", "fn main() { 1; }\n"}}})},
                                        {"textDocument", {{"uri", uri_of("src/main.rs")}, {"version", 4}}}}));
  fixture_.answer("phase_four_lsp_change_document", document("src/main.rs", 5, "x"));
  EXPECT_EQ(state_->language_servers->document_bytes->load(), 1U);

  const json close = {{"language", "rust"}, {"relativePath", "src/main.rs"}, {"workspaceId", "ws"}};
  const auto closed = fixture_.answer("phase_four_lsp_close_document", close);
  EXPECT_EQ(closed["openedDocuments"], 0);
  EXPECT_EQ(closed["state"], "stopped");
  EXPECT_EQ(closed["generation"], 2);
  EXPECT_EQ(closed["sessionId"], opened["sessionId"]);
  EXPECT_EQ(state_->language_servers->document_bytes->load(), 0U);
  EXPECT_TRUE(state_->language_servers->sessions.empty());

  const auto reopened = open();
  EXPECT_NE(reopened["sessionId"], opened["sessionId"]);
  EXPECT_EQ(reopened["generation"], 1);
}

TEST_F(LspCommands, PollsDeliverDiagnosticsAndStopAndCancelActOnTheWorkspace) {
  EXPECT_EQ(failure("phase_four_lsp_poll", {{"workspaceId", "ws"}, {"timeoutMs", 30001}}),
            "timeout exceeds the 30-second limit");
  EXPECT_EQ(fixture_.answer("phase_four_lsp_poll", {{"workspaceId", "empty"}, {"timeoutMs", 500}}),
            json({{"events", json::array()}, {"sessions", json::array()}, {"timedOut", true}}));
  EXPECT_EQ(fixture_.answer("phase_four_lsp_poll", {{"workspaceId", "empty"}})["timedOut"], false);

  const json diagnostic = {
      {"message", "unused"},
      {"range", {{"start", {{"line", 0}, {"character", 3}}}, {"end", {{"line", 0}, {"character", 7}}}}}};
  script({{"methods",
           {{"textDocument/didOpen",
             json::array(
                 {{{"send",
                    {{"jsonrpc", "2.0"},
                     {"method", "textDocument/publishDiagnostics"},
                     {"params", {{"uri", uri_of("src/main.rs")}, {"diagnostics", json::array({diagnostic})}}}}}}})}}}});
  const auto opened = open(7);
  const auto polled = fixture_.answer("phase_four_lsp_poll", {{"workspaceId", "ws"}, {"timeoutMs", 10000}});
  ASSERT_EQ(polled["events"].size(), 1U);
  const auto& event = polled["events"][0];
  EXPECT_EQ(event["documentVersion"], 7);
  EXPECT_EQ(event["relativePath"], "src/main.rs");
  EXPECT_EQ(event["sessionId"], opened["sessionId"]);
  EXPECT_EQ(event["diagnostics"][0]["message"], "unused");
  EXPECT_EQ(polled["sessions"], json::array({opened}));
  EXPECT_EQ(polled["timedOut"], false);

  const auto session_id = opened["sessionId"].get<std::string>();
  auto upper = session_id;
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  struct Cancel {
    json request;
    json answer;  // a text: the failure
  };
  const std::vector<Cancel> cancels{
      {{{"requestId", 0}, {"sessionId", session_id}, {"workspaceId", "a/b"}}, "LSP cancellation request is invalid"},
      {{{"requestId", 5}, {"sessionId", "not-a-uuid"}, {"workspaceId", "a/b"}}, "LSP cancellation request is invalid"},
      {{{"requestId", 5}, {"sessionId", session_id}, {"workspaceId", "a/b"}}, "workspace ID is invalid"},
      {{{"requestId", 5}, {"sessionId", upper}, {"workspaceId", "ws"}}, false},
      {{{"requestId", 5}, {"sessionId", support::new_uuid_text()}, {"workspaceId", "ws"}}, false},
      {{{"requestId", 5}, {"sessionId", session_id}, {"workspaceId", "empty"}}, false},
      {{{"requestId", 42}, {"sessionId", session_id}, {"workspaceId", "ws"}}, true},
  };
  for (const auto& [request, answer] : cancels) {
    EXPECT_EQ(fixture_.call_request("phase_four_lsp_cancel_request", request).value(), answer) << request.dump();
  }
  const auto cancelled = received("$/cancelRequest");
  ASSERT_EQ(cancelled.size(), 1U);
  EXPECT_EQ(cancelled[0]["params"], json({{"id", 42}}));
  EXPECT_FALSE(cancelled[0].contains("id"));

  EXPECT_EQ(fixture_.answer("phase_four_lsp_stop_workspace_server", {{"workspaceId", "ws"}}), true);
  EXPECT_EQ(fixture_.answer("phase_four_lsp_stop_workspace_server", {{"workspaceId", "ws"}}), false);
  EXPECT_EQ(state_->language_servers->document_bytes->load(), 0U);
  EXPECT_EQ(fixture_.answer("phase_four_lsp_poll", {{"workspaceId", "ws"}})["sessions"], json::array());
}

TEST_F(LspCommands, StatusListsTheSessionsOfAVisibleWorkspace) {
  EXPECT_EQ(failure("phase_four_lsp_status", {{"workspaceId", "a/b"}}), "workspace ID is invalid");
  EXPECT_EQ(failure("phase_four_lsp_status", {{"workspaceId", "hidden"}}), "workspace was not found");
  const auto opened = open();
  const auto reply = fixture_.call_request("phase_four_lsp_status", {{"workspaceId", "ws"}});
  EXPECT_TRUE(reply.answered_in_dispatch);
  EXPECT_EQ(reply.value(), json({{"sessions", json::array({opened})}, {"workspaceId", "ws"}}));
  EXPECT_EQ(fixture_.answer("phase_four_lsp_status", {{"workspaceId", "empty"}}),
            json({{"sessions", json::array()}, {"workspaceId", "empty"}}));
}

TEST_F(LspCommands, FeatureStartsCheckTheirRequestsAndTheDocumentContext) {
  const auto status = open(2);
  const auto hover = feature(status, 2, at(0));
  EXPECT_EQ(fixture_.answer("phase_four_lsp_start_hover", hover), json({{"error", nullptr},
                                                                        {"feature", "hover"},
                                                                        {"generation", 1},
                                                                        {"requestId", hover["requestId"]},
                                                                        {"sessionId", status["sessionId"]},
                                                                        {"status", "running"}}));
  EXPECT_EQ(failure("phase_four_lsp_start_hover", hover), "feature request ID is already in use");

  auto unknown_workspace = feature(status, 2, at(1'000'001));
  unknown_workspace["workspaceId"] = "nowhere";
  auto old_generation = feature(status, 2, at(0));
  old_generation["generation"] = 0;
  auto later_generation = feature(status, 2, at(0));
  later_generation["generation"] = 2;
  const json range = {
      {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}}};
  auto too_many_codes = range;
  too_many_codes["contextCodes"] = std::vector<std::string>(33, "E1");
  auto reversed = range;
  reversed["range"]["start"]["line"] = 1;
  const std::vector<std::tuple<std::string, json, std::string>> refused{
      {"phase_four_lsp_start_hover", unknown_workspace, "LSP position is out of bounds"},
      {"phase_four_lsp_start_formatting", feature(status, 2, {{"tabSize", 17}, {"insertSpaces", true}}),
       "LSP tab size is invalid"},
      {"phase_four_lsp_start_formatting", feature(status, 2, {{"tabSize", 0}, {"insertSpaces", true}}),
       "LSP tab size is invalid"},
      {"phase_four_lsp_start_code_actions", feature(status, 2, too_many_codes), "LSP code action context is invalid"},
      {"phase_four_lsp_start_code_actions", feature(status, 2, reversed), "LSP range is invalid"},
      {"phase_four_lsp_start_rename", feature(status, 2, {{"position", at(0)["position"]}, {"newName", ""}}),
       "LSP rename name is invalid"},
      {"phase_four_lsp_start_definition", old_generation, "LSP document context is stale"},
      {"phase_four_lsp_start_definition", later_generation, "LSP document context is stale"},
      {"phase_four_lsp_start_completion", feature(status, 1, at(0)), "LSP document context is stale"},
  };
  for (const auto& [command, request, message] : refused) {
    EXPECT_EQ(failure(command, request), message) << command << " " << request.dump();
  }

  // Each start sends its method with the document and its own parameters.
  auto codes = range;
  codes["contextCodes"] = {"E1", "E2"};
  fixture_.answer("phase_four_lsp_start_code_actions", feature(status, 2, codes));
  fixture_.answer("phase_four_lsp_start_references",
                  feature(status, 2, {{"position", at(3)["position"]}, {"includeDeclaration", true}}));
  const auto actions = received("textDocument/codeAction");
  ASSERT_EQ(actions.size(), 1U);
  EXPECT_EQ(actions[0]["params"],
            json({{"context", {{"diagnostics", json::array({{{"code", "E1"}}, {{"code", "E2"}}})}}},
                  {"range", range["range"]},
                  {"textDocument", {{"uri", uri_of("src/main.rs")}}}}));
  const auto references = received("textDocument/references");
  ASSERT_EQ(references.size(), 1U);
  EXPECT_EQ(references[0]["params"]["context"], json({{"includeDeclaration", true}}));
  EXPECT_EQ(references[0]["params"]["position"], json({{"character", 0}, {"line", 3}}));
}

TEST_F(LspCommands, FeatureResultsAreCollectedOnceOrCancelled) {
  json items = json::array();
  for (int i = 0; i < 150; ++i) items.push_back({{"label", "item" + std::to_string(i)}});
  auto answer = [](json result) {
    return json::array({{{"send", {{"jsonrpc", "2.0"}, {"id", "$id"}, {"result", std::move(result)}}}}});
  };
  script({{"methods",
           {{"textDocument/completion", answer(items)},
            {"textDocument/formatting", answer({{"edits", json::array()}})},
            {"textDocument/definition", json::array()}}}});
  const auto status = open(1);

  const auto completion = fixture_.answer("phase_four_lsp_start_completion", feature(status, 1, at(0)));
  const auto completed = poll_feature(completion);
  EXPECT_EQ(completed["done"], true);
  EXPECT_EQ(completed["status"], "completed");
  EXPECT_EQ(completed["result"]["items"].size(), 100U);
  EXPECT_EQ(completed["truncated"], true);
  EXPECT_EQ(poll_feature(completion), "feature request was not found");

  const auto formatting =
      fixture_.answer("phase_four_lsp_start_formatting", feature(status, 1, {{"tabSize", 4}, {"insertSpaces", true}}));
  const auto malformed = poll_feature(formatting);
  EXPECT_EQ(malformed["status"], "error");
  EXPECT_EQ(malformed["error"], "malformed formatting result");
  EXPECT_EQ(malformed["result"], nullptr);

  const auto definition = fixture_.answer("phase_four_lsp_start_definition", feature(status, 1, at(0)));
  auto paged = [&](const json& session_id, std::uint32_t page) {
    return fixture_
        .call_request(
            "phase_four_lsp_poll_feature",
            {{"workspaceId", "ws"}, {"sessionId", session_id}, {"requestId", definition["requestId"]}, {"page", page}})
        .value();
  };
  EXPECT_EQ(paged(status["sessionId"], 101), "feature page is invalid");
  EXPECT_EQ(paged(support::new_uuid_text(), 101), "language server session was not found");
  EXPECT_EQ(paged(status["sessionId"], 100)["status"], "running");
  EXPECT_EQ(poll_feature(definition, 0)["done"], false);

  const json cancel = {
      {"requestId", definition["requestId"]}, {"sessionId", status["sessionId"]}, {"workspaceId", "ws"}};
  EXPECT_EQ(fixture_.answer("phase_four_lsp_cancel_feature", cancel), true);
  EXPECT_EQ(poll_feature(definition), "feature request was not found");
  EXPECT_EQ(fixture_.answer("phase_four_lsp_cancel_feature", cancel), false);
  const auto definitions = received("textDocument/definition");
  ASSERT_EQ(definitions.size(), 1U);
  const auto cancelled = received("$/cancelRequest");
  ASSERT_EQ(cancelled.size(), 1U);
  EXPECT_EQ(cancelled[0]["params"]["id"], definitions[0]["id"]);

  auto bad = cancel;
  bad["requestId"] = "nope";
  EXPECT_EQ(failure("phase_four_lsp_cancel_feature", bad), "LSP feature cancellation request is invalid");
  bad["workspaceId"] = "a\\b";
  EXPECT_EQ(failure("phase_four_lsp_cancel_feature", bad), "workspace ID is invalid");
  EXPECT_EQ(failure("phase_four_lsp_poll_feature", {{"workspaceId", "ws"}, {"sessionId", "x"}, {"requestId", "y"}}),
            "LSP feature poll request is invalid");
  EXPECT_EQ(failure("phase_four_lsp_poll_feature", {{"workspaceId", "hidden"}, {"sessionId", "x"}, {"requestId", "y"}}),
            "workspace was not found");
}

}  // namespace
}  // namespace brindlemoor::lsp
