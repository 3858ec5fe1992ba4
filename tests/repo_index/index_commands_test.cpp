#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fixtures/command_fixture.hpp"
#include "fixtures/eventually.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/vanishing_entry.hpp"
#include "repo_index/commands.hpp"
#include "repo_index/index_registry.hpp"
#include "repo_index/index_scan.hpp"
#include "repo_index/index_storage.hpp"
#include "storage/engine/query_value.hpp"
#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::repo_index {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view start_command = "phase_five_start_workspace_index";
constexpr std::string_view poll_command = "phase_five_poll_workspace_index";
constexpr std::string_view stop_command = "phase_five_stop_workspace_index";
constexpr std::string_view invalidate_command = "phase_five_invalidate_workspace_index";
constexpr std::string_view query_command = "phase_five_query_workspace_index";

class IndexCommandTest : public ::testing::Test {
 protected:
  IndexCommandTest() {
    state_->repository_indexes = std::make_shared<RepositoryIndexRegistry>();
    add_workspace("ws", folder_.path());
    workspaces::test::insert_workspace(*state_->database, workspaces::test::StoredRow("hidden").hidden());
    set_folder("hidden", own_folder("hidden"));
    fixture_.manage(state_);
    register_repository_index_commands(fixture_.table());
  }
  ~IndexCommandTest() override { shut_down_repository_indexes(*state_->repository_indexes); }

  void add_workspace(const std::string& id, const std::filesystem::path& folder) {
    workspaces::test::insert_workspace(*state_->database, workspaces::test::StoredRow(id));
    set_folder(id, folder);
  }
  // A folder of its own for a further workspace (each row has its own path).
  std::filesystem::path own_folder(const std::string& id) {
    std::filesystem::create_directories(others_.path() / id);
    return others_.path() / id;
  }
  void set_folder(std::string_view id, const std::filesystem::path& folder) {
    workspaces::test::run_statement(*state_->database, "UPDATE workspaces SET path = ? WHERE id = ?", folder.string(),
                                    id);
  }
  void write(const std::string& path, std::string_view content) {
    std::filesystem::create_directories((folder_.path() / path).parent_path());
    std::ofstream(folder_.path() / path, std::ios::binary) << content;
  }

  json answer(std::string_view command, json request) { return fixture_.answer(command, std::move(request)); }
  json failure(std::string_view command, json request) { return fixture_.failure(command, std::move(request)); }
  // The answer's text as sent, for the order of its keys.
  ordered_json raw(std::string_view command, json request) {
    auto reply = fixture_.call_request(command, std::move(request));
    EXPECT_TRUE(reply.answer.ok) << reply.answer.json;
    return ordered_json::parse(reply.answer.json);
  }
  ordered_json poll(std::optional<int> page_size = 1000, std::string_view workspace = "ws") {
    json request = {{"workspaceId", workspace}};
    if (page_size) request["pageSize"] = *page_size;
    return raw(poll_command, request);
  }
  // Polls, keeping every event, until `done` holds for what was polled so far.
  template <class Done>
  bool poll_until(Done done) {
    return testing::eventually([&] {
      auto polled = poll();
      for (auto& event : polled["events"]) events_.push_back(event);
      last_ = polled;
      return done(polled);
    });
  }
  bool ready() {
    return poll_until([](const ordered_json& polled) { return polled["status"] == "ready"; });
  }
  std::size_t events_of_type(std::string_view type) const {
    return static_cast<std::size_t>(
        std::count_if(events_.begin(), events_.end(), [&](const ordered_json& e) { return e["type"] == type; }));
  }
  std::vector<std::string> texts(std::string_view sql) {
    auto db = storage::lock_database(*state_->database);
    auto rows = db->connection().prepare(sql);
    auto all = rows->texts();
    EXPECT_TRUE(all);
    return all ? *all : std::vector<std::string>{};
  }
  json query(std::string_view text, json limit = nullptr) {
    json request = {{"workspaceId", "ws"}, {"query", text}};
    if (!limit.is_null()) request["limit"] = limit;
    return answer(query_command, request);
  }

  testing::TempDir data_;
  testing::TempDir folder_;
  testing::TempDir others_;
  std::shared_ptr<core::ApplicationState> state_ = workspaces::test::open_state(data_);
  testing::CommandFixture fixture_;
  std::vector<ordered_json> events_;
  ordered_json last_;
};

TEST_F(IndexCommandTest, AWorkspaceIsIndexedWithItsSkippedFoldersAndForeignFilesLeftOut) {
  write("src/main.rs", "\n\nfn main() {}\nuse std::io;\npub use a::b;\n");
  write("node_modules/x/a.ts", "function hidden() {}\n");
  write("Node_Modules/y.ts", "function shown() {}\n");
  write("lib.RS", "fn upper() {}\n");
  write("a.js", "function js() {}\n");
  write("Makefile", "all:\n");
  write("web/a.tsx", "export function App() { return <div/>; }\n");

  auto started = fixture_.call_request(start_command, {{"workspaceId", "ws"}});
  EXPECT_EQ(started.answer.json, R"({"workspaceId":"ws","status":"starting"})");
  ASSERT_TRUE(ready());
  EXPECT_EQ(answer(start_command, {{"workspaceId", "ws"}}), (json{{"workspaceId", "ws"}, {"status", "ready"}}));

  auto found = fixture_.call_request(query_command, {{"workspaceId", "ws"}, {"query", "main"}});
  EXPECT_EQ(ordered_json::parse(found.answer.json)["symbols"].dump(),
            R"([{"endColumn":13,"endLine":3,"kind":"function","name":"main","relativePath":"src/main.rs",)"
            R"("startColumn":1,"startLine":3,"workspaceId":"ws"}])");
  EXPECT_EQ(query("::")["imports"],
            (json{{{"kind", "use"}, {"line", 4}, {"relativePath", "src/main.rs"}, {"source", "std::io"},
                   {"workspaceId", "ws"}},
                  {{"kind", "use"}, {"line", 5}, {"relativePath", "src/main.rs"}, {"source", "pub use a::b"},
                   {"workspaceId", "ws"}}}));
  EXPECT_EQ(texts("SELECT relative_path || '|' || language || '|' || parser_version FROM workspace_index_files "
                  "ORDER BY relative_path"),
            (std::vector<std::string>{"Node_Modules/y.ts|typescript|tree-sitter-0.24",
                                      "src/main.rs|rust|tree-sitter-0.24", "web/a.tsx|tsx|tree-sitter-0.24"}));
  EXPECT_EQ(last_["indexedFiles"], 3);
  EXPECT_EQ(last_["symbols"], 3);
  EXPECT_EQ(last_["imports"], 2);
}

TEST_F(IndexCommandTest, AnOversizeFileIsStoredAsSkippedWithoutReadingIt) {
  write("big.rs", std::string(3'145'728, 'x'));
  struct stat metadata {};
  ASSERT_EQ(::stat((folder_.path() / "big.rs").c_str(), &metadata), 0);
  const auto millis = static_cast<std::uint64_t>(metadata.st_mtim.tv_sec) * 1000 +
                      static_cast<std::uint64_t>(metadata.st_mtim.tv_nsec) / 1'000'000;
  const std::string revision = fmt::format("oversize-{}-3145728", millis);

  answer(start_command, {{"workspaceId", "ws"}});
  ASSERT_TRUE(ready());
  EXPECT_EQ(texts("SELECT status || '|' || error || '|' || revision FROM workspace_index_files"),
            std::vector<std::string>{"skipped|source exceeds repository index limit|" + revision});
  ASSERT_EQ(events_.size(), 1U);
  EXPECT_EQ(events_[0].dump(), fmt::format(R"({{"type":"fileIndexed","relative_path":"big.rs","imports":0,)"
                                           R"("revision":"{}","symbols":0}})",
                                           revision));
  EXPECT_EQ(last_["symbols"], 0);
}

TEST_F(IndexCommandTest, PollsPageTheEventsAndReportALostOne) {
  // 200 files and 3 progress events: more than the 128 the queue keeps.
  for (int i = 0; i < 200; ++i) write(fmt::format("f{:03}.rs", i), "fn f() {}\n");
  answer(start_command, {{"workspaceId", "ws"}});
  ASSERT_TRUE(testing::eventually([&] {
    return answer(start_command, {{"workspaceId", "ws"}})["status"] == "ready";
  }));

  auto first = poll(1000);
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"events", "imports", "indexedFiles", "pendingPaths", "rescanRequired",
                                            "status", "symbols", "error"}));
  EXPECT_EQ(first["events"].size(), 64U);
  EXPECT_EQ(first["rescanRequired"], true);
  EXPECT_EQ(first["error"], nullptr);
  // The oldest 75 events were dropped: 74 files and the progress after the 64th.
  EXPECT_EQ(first["events"][0]["relative_path"], "f074.rs");
  EXPECT_EQ(poll(0)["events"].size(), 1U);
  auto third = poll(std::nullopt);
  EXPECT_EQ(third["events"].size(), 32U);
  EXPECT_EQ(third["rescanRequired"], false);
  EXPECT_EQ(poll(1000)["events"].size(), 31U);
}

TEST_F(IndexCommandTest, EventsThePollerMissedDoNotMakeTheScanWalkAgain) {
  for (int i = 0; i < 200; ++i) write(fmt::format("f{:03}.rs", i), "fn f() {}\n");
  answer(start_command, {{"workspaceId", "ws"}});
  ASSERT_TRUE(testing::eventually([&] { return answer(start_command, {{"workspaceId", "ws"}})["status"] == "ready"; }));
  ASSERT_TRUE(poll_until([](const ordered_json& polled) { return polled["events"].empty(); }));
  EXPECT_EQ(events_.size(), max_queued_events);

  // The thread takes its messages in turn: once the second path is indexed,
  // whatever the first one set off has run, or begun and been abandoned
  // (which would leave the status at indexing).
  events_.clear();
  const auto indexed = [&](const std::string& path) {
    answer(invalidate_command, {{"workspaceId", "ws"}, {"relativePath", path}});
    return poll_until([&](const ordered_json&) { return !events_.empty() && events_.back()["relative_path"] == path; });
  };
  ASSERT_TRUE(indexed("f000.rs"));
  ASSERT_TRUE(indexed("f001.rs"));
  EXPECT_EQ(events_.size(), 2U);
  EXPECT_EQ(last_["status"], "ready");
  EXPECT_EQ(last_["rescanRequired"], false);
}

TEST_F(IndexCommandTest, AWalkHoldsItsBoundByGoingDepthFirst) {
  // Six folders side by side two levels down: a walk that kept a whole level
  // waiting would hold more than the three folders allowed here.
  write("a.rs", "fn a() {}\n");
  for (const auto* path : {"p/1/f.rs", "p/2/f.rs", "p/3/f.rs", "q/1/f.ts", "q/2/f.ts", "q/3/f.ts"}) {
    write(path, "fn f() {}\n");
  }
  const auto gone = [&] {
    ASSERT_TRUE(write_indexed_file(*state_->database, "ws", {"gone.rs", IndexLanguage::rust, {}, {}}, "rev", 1,
                                   "indexed", std::nullopt));
  };
  RepositoryIndexState index("ws", folder_.path());
  const auto walk = [&] {
    EXPECT_TRUE(walk_repository_index(index, *state_->database, index.generation, 3));
    std::size_t asked = 0;
    for (const auto& event : index.take_events(1000)) asked += std::holds_alternative<RescanRequiredEvent>(event);
    return asked;
  };
  const auto rows = [&] { return texts("SELECT relative_path FROM workspace_index_files ORDER BY relative_path"); };
  const std::vector<std::string> whole{"a.rs", "p/1/f.rs", "p/2/f.rs", "p/3/f.rs", "q/1/f.ts", "q/2/f.ts", "q/3/f.ts"};

  // Whole, twice: an unchanged tree asks for no rescan.
  gone();
  EXPECT_EQ(walk(), 0U);
  EXPECT_EQ(rows(), whole);
  EXPECT_EQ(walk(), 0U);
  EXPECT_EQ(rows(), whole);
  EXPECT_FALSE(index.rescan_required);
  EXPECT_FALSE(index.rescan_pending);

  // A folder past the bound is dropped and asks for a rescan; without the
  // whole tree seen, no row goes.
  write("p/1/deep/x.rs", "fn x() {}\n");
  gone();
  EXPECT_EQ(walk(), 1U);
  EXPECT_TRUE(index.rescan_required);
  auto with_gone = whole;
  with_gone.insert(with_gone.begin() + 1, "gone.rs");
  EXPECT_EQ(rows(), with_gone);
}

TEST_F(IndexCommandTest, QueriesMatchTextLiterallyWithinTheirLimits) {
  write("a.ts", "import x from './a_b%';\nimport y from './axb%';\n");
  std::string many;
  for (int i = 0; i < 120; ++i) many += fmt::format("fn item_{}() {{}}\n", i);
  write("many.rs", many);
  answer(start_command, {{"workspaceId", "ws"}});
  ASSERT_TRUE(ready());

  const auto literal = query("a_b%");
  ASSERT_EQ(literal["imports"].size(), 1U);
  EXPECT_EQ(literal["imports"][0]["source"], "./a_b%");
  EXPECT_EQ(query("item_", 0)["symbols"].size(), 1U);
  EXPECT_EQ(query("item_", 500)["symbols"].size(), 100U);
  EXPECT_EQ(query("item_")["symbols"].size(), 50U);
  for (const auto& bad : {std::string(201, 'a'), std::string("  \t "), std::string("a\tb"), std::string()}) {
    EXPECT_EQ(failure(query_command, {{"workspaceId", "ws"}, {"query", bad}}), "invalid repository index query");
  }
}

TEST_F(IndexCommandTest, InvalidationsIndexOnePathOrRescanTheTree) {
  write("src/a.rs", "fn a() {}\n");
  write("src/b.rs", "fn b() {}\n");
  answer(start_command, {{"workspaceId", "ws"}});
  ASSERT_TRUE(ready());

  EXPECT_EQ(failure(invalidate_command, {{"workspaceId", "ws"}, {"relativePath", "../x.rs"}}), "invalid relativePath");
  for (const auto* bad : {"/x.rs", "a//b.rs", "C:x.rs"}) {
    EXPECT_EQ(failure(invalidate_command, {{"workspaceId", "ws"}, {"relativePath", bad}}), "invalid relativePath");
  }
  EXPECT_EQ(failure(invalidate_command, {{"workspaceId", "ws"}}), "relativePath is required");

  events_.clear();
  std::filesystem::remove(folder_.path() / "src/a.rs");
  EXPECT_EQ(answer(invalidate_command, {{"workspaceId", "ws"}, {"relativePath", "src/a.rs"}}), true);
  ASSERT_TRUE(poll_until([&](const ordered_json&) { return events_of_type("fileRemoved") > 0; }));
  EXPECT_EQ(events_of_type("fileRemoved"), 1U);
  EXPECT_EQ(events_.back(), (ordered_json{{"type", "fileRemoved"}, {"relative_path", "src/a.rs"}}));
  EXPECT_EQ(texts("SELECT relative_path FROM workspace_index_symbols"), std::vector<std::string>{"src/b.rs"});

  // A file removed while idle goes at the next full walk, without "fileRemoved".
  events_.clear();
  std::filesystem::remove(folder_.path() / "src/b.rs");
  EXPECT_EQ(answer(invalidate_command, {{"workspaceId", "ws"}, {"relativePath", "../x.rs"}, {"rescan", true}}), true);
  ASSERT_TRUE(poll_until([&](const ordered_json& polled) {
    return polled["status"] == "ready" && polled["indexedFiles"] == 0;
  }));
  EXPECT_EQ(events_of_type("progress"), 1U);
  EXPECT_EQ(events_of_type("fileRemoved"), 0U);
}

// Paths invalidated one right after another are each indexed again: none in
// flight is dropped for the next, and the poll counts each until it is done.
// Each file is long enough to be still in flight when the next path comes.
TEST_F(IndexCommandTest, PathsInvalidatedCloseTogetherAreAllIndexedAgain) {
  constexpr int files = 10;
  std::string filler;
  for (int i = 0; i < 5000; ++i) filler += fmt::format("fn filler_{}() {{}}\n", i);
  for (int i = 0; i < files; ++i) write(fmt::format("f{}.rs", i), fmt::format("fn old_{}() {{}}\n", i));
  answer(start_command, {{"workspaceId", "ws"}});
  ASSERT_TRUE(ready());

  std::vector<std::string> renamed;
  for (int i = 0; i < files; ++i) {
    write(fmt::format("f{}.rs", i), fmt::format("fn new_{}() {{}}\n", i) + filler);
    renamed.push_back(fmt::format("new_{}", i));
  }
  for (int i = 0; i < files; ++i) {
    ASSERT_TRUE(invalidate_repository_index(*state_, "ws", fmt::format("f{}.rs", i), false));
  }
  bool flagged = false;
  ASSERT_TRUE(poll_until([&](const ordered_json& polled) {
    flagged = flagged || polled["rescanRequired"] == true;
    return polled["status"] == "ready" && polled["pendingPaths"] == 0;
  }));
  EXPECT_FALSE(flagged);
  EXPECT_EQ(texts("SELECT name FROM workspace_index_symbols WHERE name NOT LIKE 'filler%' ORDER BY name"), renamed);
}

// More files than the event queue holds: a client that answers the flag with
// a rescan gets one flag at most, for the first walk, and then a ready index.
TEST_F(IndexCommandTest, AClientThatAnswersTheFlagWithARescanConverges) {
  for (int i = 0; i < 200; ++i) write(fmt::format("f{:03}.rs", i), "fn f() {}\n");
  answer(start_command, {{"workspaceId", "ws"}});
  int rescans = 0;
  ASSERT_TRUE(poll_until([&](const ordered_json& polled) {
    if (polled["rescanRequired"] == true) {
      ++rescans;
      answer(invalidate_command, {{"workspaceId", "ws"}, {"rescan", true}});
      return false;
    }
    return polled["status"] == "ready" && polled["pendingPaths"] == 0;
  }));
  // A walk may still raise the flag on its own (a watcher's events for the
  // files just written that arrive while it runs); the rescans it asks for
  // must not raise it again, so the client is done after a few.
  EXPECT_LE(rescans, 3);
  EXPECT_EQ(last_["indexedFiles"], 200);
}

// A start over a tree indexed before parses only the files changed since
// their rows were written, a change of the same size included; the others
// keep their rows and queue no event.
TEST_F(IndexCommandTest, AStartParsesOnlyTheFilesChangedSinceTheirRowsWereWritten) {
  write("same.rs", "fn same() {}\n");
  write("edited.rs", "fn aaaa() {}\n");
  write("grown.rs", "fn g() {}\n");
  answer(start_command, {{"workspaceId", "ws"}});
  ASSERT_TRUE(ready());
  EXPECT_EQ(answer(stop_command, {{"workspaceId", "ws"}}), true);
  const auto kept = texts("SELECT updated_at FROM workspace_index_files WHERE relative_path = 'same.rs'");

  write("edited.rs", "fn bbbb() {}\n");
  write("grown.rs", "fn g() {}\nfn h() {}\n");
  events_.clear();
  answer(start_command, {{"workspaceId", "ws"}});
  ASSERT_TRUE(ready());
  std::vector<std::string> indexed;
  for (const auto& event : events_) {
    if (event["type"] == "fileIndexed") indexed.push_back(event["relative_path"]);
  }
  std::ranges::sort(indexed);
  EXPECT_EQ(indexed, (std::vector<std::string>{"edited.rs", "grown.rs"}));
  EXPECT_EQ(texts("SELECT name FROM workspace_index_symbols ORDER BY name"),
            (std::vector<std::string>{"bbbb", "g", "h", "same"}));
  EXPECT_EQ(texts("SELECT updated_at FROM workspace_index_files WHERE relative_path = 'same.rs'"), kept);
  EXPECT_EQ(last_["indexedFiles"], 3);
}

TEST_F(IndexCommandTest, AFolderRemovedWhileTheWalkHadItQueuedLeavesTheIndexWithoutIt) {
  write("gone/a.rs", "fn a() {}\n");
  write("b.rs", "fn b() {}\n");
  answer(start_command, {{"workspaceId", "ws"}});
  ASSERT_TRUE(ready());
  ASSERT_EQ(texts("SELECT DISTINCT relative_path FROM workspace_index_symbols ORDER BY 1"),
            (std::vector<std::string>{"b.rs", "gone/a.rs"}));

  // Stopped, so that no watcher reports the file's removal: only the next
  // start's walk can find it gone. The root's listing still names the
  // folder; the folder goes before the walk opens it.
  EXPECT_EQ(answer(stop_command, {{"workspaceId", "ws"}}), true);
  std::filesystem::remove(folder_.path() / "gone/a.rs");
  testing::remove_entry_before(testing::LookAt::open, "gone");
  answer(start_command, {{"workspaceId", "ws"}});
  ASSERT_TRUE(ready());
  EXPECT_TRUE(testing::entry_was_removed());
  EXPECT_EQ(texts("SELECT DISTINCT relative_path FROM workspace_index_symbols"), std::vector<std::string>{"b.rs"});
}

TEST_F(IndexCommandTest, StopEndsTheIndexAndItsThread) {
  answer(start_command, {{"workspaceId", "ws"}});
  EXPECT_EQ(answer(stop_command, {{"workspaceId", "ws"}}), true);
  EXPECT_EQ(failure(poll_command, {{"workspaceId", "ws"}}), "repository index is not running");
  EXPECT_EQ(failure(invalidate_command, {{"workspaceId", "ws"}, {"rescan", true}}), "repository index is not running");
  EXPECT_EQ(answer(stop_command, {{"workspaceId", "ws"}}), false);
  EXPECT_TRUE(state_->repository_indexes->indexes.empty());
}

TEST_F(IndexCommandTest, WorkspacesAreCheckedAndAtMostEightIndexesRun) {
  EXPECT_EQ(failure(start_command, {{"workspaceId", "hidden"}}), "workspace was not found");
  EXPECT_EQ(failure(start_command, {{"workspaceId", "missing"}}), "workspace was not found");
  EXPECT_EQ(failure(start_command, {{"workspaceId", "a/b"}}), "invalid workspaceId");
  EXPECT_EQ(failure(stop_command, {{"workspaceId", "a\\b"}}), "invalid workspaceId");
  EXPECT_EQ(failure(query_command, {{"workspaceId", "hidden"}, {"query", "x"}}), "workspace was not found");
  EXPECT_FALSE(fixture_.call_request(start_command, {{"workspaceId", "ws"}, {"other", 1}}).answer.ok);

  for (int i = 1; i < 8; ++i) add_workspace(fmt::format("w{}", i), own_folder(fmt::format("w{}", i)));
  add_workspace("ninth", own_folder("ninth"));
  answer(start_command, {{"workspaceId", "ws"}});
  for (int i = 1; i < 8; ++i) answer(start_command, {{"workspaceId", fmt::format("w{}", i)}});
  EXPECT_EQ(failure(start_command, {{"workspaceId", "ninth"}}), "repository index workspace limit reached");

  // A finished index makes room. Its own scan is let finish first, so that it
  // cannot set its status after the test has.
  auto& first = *state_->repository_indexes->indexes.at("w1");
  ASSERT_TRUE(testing::eventually([&] { return first.status() == RepositoryIndexStatus::ready; }));
  first.set_status(RepositoryIndexStatus::error);
  EXPECT_EQ(answer(start_command, {{"workspaceId", "ninth"}})["status"], "starting");
  EXPECT_FALSE(state_->repository_indexes->indexes.contains("w1"));
}

}  // namespace
}  // namespace brindlemoor::repo_index
