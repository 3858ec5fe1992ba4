#include "files/commands.hpp"

#include "core/application_state.hpp"
#include "file_commands_fixture.hpp"
#include "files/search/search_sessions.hpp"
#include "fixtures/command_fixture.hpp"
#include "storage/opening/open_database.hpp"
#include "workspace_tree.hpp"
#include "workspaces/records/workspace_row.hpp"

#include <chrono>
#include <thread>

namespace brindlemoor::files {
namespace {

using nlohmann::json;

class SearchCommands : public FileCommandsTest {
 protected:
  std::string start(const std::string& query, const std::string& mode, const std::string& workspace = "w") {
    auto reply =
        call("phase_five_start_workspace_search", {{"workspaceId", workspace}, {"query", query}, {"mode", mode}});
    EXPECT_TRUE(reply.answer.ok) << reply.answer.json;
    return reply.answer.ok ? reply.value()["searchId"].get<std::string>() : std::string();
  }
  testing::Reply poll(const std::string& id, json extra = json::object(), const std::string& workspace = "w") {
    json request = {{"workspaceId", workspace}, {"searchId", id}};
    request.update(extra);
    return call("phase_five_poll_workspace_search", request);
  }
  testing::Reply cancel(const std::string& id, const std::string& workspace = "w") {
    return call("phase_five_cancel_workspace_search", {{"workspaceId", workspace}, {"searchId", id}});
  }
};

TEST_F(SearchCommands, QuickSearchAnswersMatchesOrNothing) {
  file("notes.md", "one\ntwo\n  // Fix: later  \n");
  auto found = call("phase_five_search_workspace_files", {{"workspaceId", "w"}, {"query", " fix "}});
  ASSERT_TRUE(found.answer.ok) << found.answer.json;
  EXPECT_EQ(found.answer.json,
            R"([{"column":6,"line":3,"name":"notes.md","preview":"// Fix: later","relativePath":"notes.md"}])");

  const std::pair<json, std::string> cases[] = {
      {{{"query", "   "}, {"mode", "files"}},
       R"([{"column":null,"line":null,"name":"notes.md","preview":null,)"
       R"("relativePath":"notes.md"}])"},
      {{{"query", "   "}, {"mode", "mentions"}}, "[]"},
      {{{"query", "   "}, {"mode", "content"}}, "[]"},
      {{{"query", "f"}}, "[]"},
      {{{"query", std::string(201, 'f')}, {"mode", "files"}}, "[]"},
  };
  for (const auto& [request, answer] : cases) {
    json full = request;
    full["workspaceId"] = "w";
    auto reply = call("phase_five_search_workspace_files", full);
    ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
    EXPECT_EQ(reply.answer.json, answer) << request.dump();
  }
  auto refused = call("phase_five_search_workspace_files", {{"workspaceId", "w"}, {"query", "fix"}, {"mode", "Files"}});
  EXPECT_FALSE(refused.answer.ok);
  EXPECT_EQ(refused.answer.json, R"({"code":"INVALID_ARGUMENT","message":"The desktop request is invalid."})");
}

TEST_F(SearchCommands, StartChecksModeAndQuery) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"fix", "Content", "search mode is invalid"},
      {"x", "content", "content search queries must contain at least two bytes"},
      {"  ", "mentions", "search query must be between 1 and 200 bytes, or empty in files mode"},
      {std::string(201, 'x'), "files", "search query must be between 1 and 200 bytes, or empty in files mode"},
  };
  for (const auto& [query, mode, text] : cases) {
    auto reply = call("phase_five_start_workspace_search", {{"workspaceId", "w"}, {"query", query}, {"mode", mode}});
    EXPECT_FALSE(reply.answer.ok);
    EXPECT_EQ(reply.answer.json, json(text).dump()) << mode;
  }
  auto unknown = call("phase_five_start_workspace_search", {{"workspaceId", "nope"}, {"query", "fix"}});
  EXPECT_EQ(unknown.answer.json, json("workspace was not found").dump());
}

TEST_F(SearchCommands, PagesDeliverAHundredContentMatchesThenEnd) {
  for (int i = 0; i < 150; ++i) file("m" + std::to_string(i) + ".txt", "needle");
  const std::string id = start("needle", "content");
  std::size_t delivered = 0;
  json last;
  for (int round = 0; round < 500; ++round) {
    auto page = poll(id, {{"pageSize", 30}, {"timeoutMs", 2000}});
    ASSERT_TRUE(page.answer.ok) << page.answer.json;
    last = page.value();
    EXPECT_LE(last["results"].size(), 30u);
    delivered += last["results"].size();
    if (last["done"].get<bool>()) break;
  }
  EXPECT_EQ(delivered, 100u);
  EXPECT_EQ(last["status"], "completed");
  EXPECT_EQ(last["truncated"], true);
  EXPECT_EQ(last["error"], nullptr);
  EXPECT_EQ(poll(id).answer.json, json("workspace search was not found").dump());
}

TEST_F(SearchCommands, PageSizesAreBounded) {
  for (int i = 0; i < 150; ++i) file("f" + std::to_string(i) + ".txt");
  const std::string id = start("  ", "files");
  auto one = poll(id, {{"pageSize", 0}, {"timeoutMs", 5000}});
  ASSERT_TRUE(one.answer.ok);
  EXPECT_EQ(one.value()["results"].size(), 1u);
  EXPECT_EQ(one.value()["done"], false);
  std::size_t delivered = 1;
  json last;
  for (int round = 0; round < 500; ++round) {
    last = poll(id, {{"pageSize", 500}, {"timeoutMs", 2000}}).value();
    EXPECT_LE(last["results"].size(), 100u);
    delivered += last["results"].size();
    if (last["done"].get<bool>()) break;
  }
  EXPECT_EQ(delivered, 100u);
  EXPECT_EQ(last["truncated"], true);
}

TEST_F(SearchCommands, SearchesBelongToTheirWorkspace) {
  file("a.txt");
  file("b.txt");
  const std::string id = start("", "files");
  EXPECT_EQ(poll(id, json::object(), "other").answer.json,
            json("workspace search does not belong to this workspace").dump());
  EXPECT_EQ(cancel(id, "other").answer.json, "false");
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(poll(upper).answer.json, json("workspace search was not found").dump());
  EXPECT_EQ(poll("not-a-uuid").answer.json, json("workspace search id is invalid").dump());
  EXPECT_EQ(cancel(id).answer.json, "true");
  EXPECT_EQ(cancel(id).answer.json, "false");
  EXPECT_EQ(poll(id).answer.json, json("workspace search was not found").dump());
}

TEST_F(SearchCommands, AtMostEightSearchesLiveButFinishedUnpolledOnesMakeRoom) {
  file("a.txt");
  file("b.txt");
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i) {
    ids.push_back(start("", "files"));
    auto page = poll(ids.back(), {{"pageSize", 1}, {"timeoutMs", 5000}});
    ASSERT_TRUE(page.answer.ok);
    ASSERT_EQ(page.value()["done"], false);
  }
  auto refused = call("phase_five_start_workspace_search", {{"workspaceId", "w"}, {"query", ""}, {"mode", "files"}});
  EXPECT_EQ(refused.answer.json, json("workspace search session limit reached").dump());

  EXPECT_EQ(cancel(ids[0]).answer.json, "true");
  EXPECT_EQ(cancel(ids[1]).answer.json, "true");
  const std::string unpolled = start("", "files");
  auto session = state_->searches->find(unpolled);
  ASSERT_TRUE(session);
  for (int i = 0; i < 1000 && session->worker_state().read_status() == SearchStatus::running; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  session.reset();
  // The finished, unpolled search is pruned: two more fit.
  for (int i = 0; i < 2; ++i) {
    auto page = poll(start("", "files"), {{"pageSize", 1}, {"timeoutMs", 5000}});
    ASSERT_EQ(page.value()["done"], false);
  }
  EXPECT_EQ(state_->searches->size(), 8u);
  auto full = call("phase_five_start_workspace_search", {{"workspaceId", "w"}, {"query", ""}, {"mode", "files"}});
  EXPECT_EQ(full.answer.json, json("workspace search session limit reached").dump());
}

}  // namespace
}  // namespace brindlemoor::files
