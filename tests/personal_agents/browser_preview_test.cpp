#include "browser/browser_view_fakes.hpp"
#include "browser/views/views.hpp"
#include "core/application_state.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/temp_dir.hpp"
#include "personal_agents/commands.hpp"
#include "personal_agents/personal_agent_service.hpp"
#include "platform/file_bytes.hpp"
#include "support/encoding/base64.hpp"
#include "support/random/uuid.hpp"

#include <gtest/gtest.h>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::personal_agents::browser_preview_test {

using nlohmann::json;

constexpr std::string_view ada = "6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b";

class AgentBrowserPreview : public ::testing::Test {
 protected:
  AgentBrowserPreview() {
    state->data_dir = std::make_shared<const std::filesystem::path>(data);
    write_agent({{"id", ada}, {"name", "Ada"}});
    fixture.manage(state);
    fixture.manage(service);
    fixture.manage(browsers);
    register_personal_agent_commands(fixture.table());
  }

  void write_agent(const json& record) {
    std::filesystem::create_directories(data / "agents" / std::string(ada));
    ASSERT_TRUE(platform::write_file_bytes(data / "agents" / std::string(ada) / "settings.json", record.dump()));
  }

  // {"ok": value} or {"failed": sentence}.
  json preview(std::string_view id) {
    auto reply = fixture.call("phase_agents_browser_preview", {{"id", id}});
    EXPECT_TRUE(reply.handled);
    return reply.answer.ok ? json{{"ok", reply.value()}} : json{{"failed", reply.value()}};
  }

  // A running turn of Ada with the browser session it registered, if any.
  void run_turn(std::optional<std::string> session) {
    AgentWorkerRecord record;
    record.browser_session_id = std::move(session);
    service->agent_workers->lock().insert(ada, std::move(record));
  }

  testing::TempDir dir;
  std::filesystem::path data = dir / "data";
  std::shared_ptr<core::ApplicationState> state = std::make_shared<core::ApplicationState>();
  std::shared_ptr<PersonalAgentService> service = std::make_shared<PersonalAgentService>();
  testing::RecordingApp app;
  testing::StandInLauncher launched;
  std::shared_ptr<browser::BrowserManager> browsers =
      std::make_shared<browser::BrowserManager>(app, data, support::new_uuid_v4(), launched.launcher());
  testing::CommandFixture fixture;
};

TEST_F(AgentBrowserPreview, NoTurnOrNoBrowserViewIsNoPicture) {
  EXPECT_EQ(preview(ada), json({{"ok", nullptr}}));
  run_turn(std::nullopt);
  EXPECT_EQ(preview(ada), json({{"ok", nullptr}}));
  service->agent_workers->lock().erase(ada);
  run_turn(support::new_uuid_text());
  EXPECT_EQ(preview(ada), json({{"ok", nullptr}}));
}

TEST_F(AgentBrowserPreview, TheAgentsViewIsPicturedWithItsAddress) {
  const auto session = support::new_uuid_v4();
  ASSERT_TRUE(
      browser::create_browser_view(browsers, session, "about:blank", true, browser::AgentBrowserContext{}).has_value());
  auto view = *browser::find_live_browser_view(*browsers, session);
  static_cast<testing::StandInSurface*>(view->surface.get())->picture =
      []() -> std::expected<std::string, platform::DevToolsFailure> {
    return support::encode_standard_base64(std::string("\xFF\xD8xx\xFF\xD9"));
  };
  run_turn(support::to_string(session));
  EXPECT_EQ(
      preview(std::string(ada)),
      json({{"ok", {{"url", "about:blank"}, {"imageBase64", support::encode_standard_base64("\xFF\xD8xx\xFF\xD9")}}}}));

  static_cast<testing::StandInSurface*>(view->surface.get())->picture =
      []() -> std::expected<std::string, platform::DevToolsFailure> {
    return std::unexpected(platform::DevToolsFailure::timeout);
  };
  EXPECT_EQ(preview(ada), json({{"failed", "The browser operation could not be completed."}}));
}

TEST_F(AgentBrowserPreview, AnInvalidOrArchivedAgentIsRefused) {
  EXPECT_EQ(preview("abc"), json({{"failed", "The agent identifier is invalid."}}));
  write_agent({{"id", ada}, {"name", "Ada"}, {"archived", true}});
  run_turn(support::new_uuid_text());
  EXPECT_EQ(preview(ada), json({{"failed", "This agent is archived."}}));
}

}  // namespace brindlemoor::personal_agents::browser_preview_test
