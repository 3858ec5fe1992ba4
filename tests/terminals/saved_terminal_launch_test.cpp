#include "terminals/launch/saved_terminal_launch.hpp"

#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"
#include "support/random/uuid.hpp"
#include "terminals/launch/skill_assignments.hpp"
#include "terminals/sessions/transcripts.hpp"
#include "workspaces/workspace_test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {
namespace {

using testing::TempDir;
using Kind = workspaces::TerminalProfileKind;

constexpr std::size_t header_bytes = 143;
constexpr std::size_t notice_bytes = 94;
constexpr std::string_view saved_notice =
    "\n\n[Additional assigned skills were omitted because the combined instructions exceeded 96 KB.]\n";

std::string section(const AssignedSkill& skill) {
  return "\n\n## Brindlemoor skill: " + skill.slug + "\n\n" + skill.markdown;
}

TEST(AssignedSkillsText, SkillsAfterTheBudgetAreReplacedByOneNotice) {
  EXPECT_EQ(build_assigned_skills_text({}), "");

  const AssignedSkill small{"small", "Be brief."};
  const auto text = build_assigned_skills_text({small});
  ASSERT_EQ(text.size(), header_bytes + section(small).size());
  EXPECT_TRUE(text.starts_with("# Brindlemoor assigned skills\n\nUse the following skills"));
  EXPECT_TRUE(text.ends_with(section(small)));
  EXPECT_EQ(saved_notice.size(), notice_bytes);

  // Two sections bring the text past 95,999 bytes: the third and fourth give way to the notice.
  const AssignedSkill half{"half", std::string(48'000, 'h')};
  const auto cut = build_assigned_skills_text({half, half, small, small});
  EXPECT_EQ(cut, build_assigned_skills_text({half, half}) + std::string(saved_notice));

  // One very large skill is kept whole, and nothing followed it to leave out.
  const AssignedSkill large{"large", std::string(200'000, 'l')};
  EXPECT_EQ(build_assigned_skills_text({large}).size(), header_bytes + section(large).size());
}

class SavedTerminalLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sql("INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) VALUES ('" + workspace + "', '" +
        data.path().string() + "', 'w', 'main', '', 't')");
  }

  void sql(const std::string& text) { workspaces::test::run_sql(*state->database, text); }

  // A skill with a current version, enabled or not, bound to a target.
  void add_skill(const std::string& id, const std::string& name, bool enabled, const std::string& target,
                 bool binding_enabled = true) {
    sql("INSERT INTO skills (id, slug, name, current_version_id, enabled, created_at, updated_at) VALUES ('" + id +
        "', '" + id + "', '" + name + "', 'v-" + id + "', " + (enabled ? "1" : "0") + ", 't', 't');" +
        "INSERT INTO skill_versions (id, skill_id, version, content_digest, skill_markdown, created_at) VALUES ('v-" +
        id + "', '" + id + "', 1, 'd', 'Body of " + id + "', 't');" +
        "INSERT INTO capability_bindings (id, capability_kind, capability_id, target_kind, target_id, enabled, "
        "created_at) VALUES ('b-" +
        id + "', 'skill', '" + id + "', 'terminal', '" + target + "', " + (binding_enabled ? "1" : "0") + ", 't');");
  }

  void store_transcript(const std::string& output, std::optional<std::string> session, bool has_user_input,
                        const std::string& id) {
    ASSERT_TRUE(upsert_terminal_transcript(*state->database, {.workspace_id = workspace,
                                                              .terminal_id = id,
                                                              .output = output,
                                                              .updated_at = "2026-01-01T00:00:00.000Z",
                                                              .agent = "claude",
                                                              .agent_session_id = std::move(session),
                                                              .has_user_input = has_user_input}));
  }

  TempDir data;
  TempDir home;
  // Claude's own files are looked for here: none.
  testing::ScopedEnvironment home_variable{"HOME", home.path().string()};
  testing::ScopedEnvironment claude_config{"CLAUDE_CONFIG_DIR", (home.path() / ".claude").string()};
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(data);
  std::string workspace = support::new_uuid_text();
  std::string terminal = support::new_uuid_text();
};

TEST_F(SavedTerminalLaunchTest, CollectsTheEnabledSkillsBoundToTheTerminalByName) {
  add_skill("zeta", "zeta", true, terminal);
  add_skill("alpha", "Alpha", true, terminal);
  add_skill("off", "Off", false, terminal);
  add_skill("unbound", "Unbound", true, terminal, false);
  add_skill("elsewhere", "Elsewhere", true, "another terminal");

  const auto skills = collect_assigned_skills(*state->database, "terminal", terminal);
  ASSERT_TRUE(skills);
  ASSERT_EQ(skills->size(), 2U);
  EXPECT_EQ((*skills)[0].slug, "alpha");
  EXPECT_EQ((*skills)[0].markdown, "Body of alpha");
  EXPECT_EQ((*skills)[1].slug, "zeta");

  const auto context = restore_saved_terminal_context(*state, workspace, terminal, false);
  EXPECT_EQ(context.assigned_skills.size(), 2U);
  EXPECT_EQ(context.assigned_skills_text, build_assigned_skills_text(*skills));
  EXPECT_FALSE(restore_saved_terminal_context(*state, workspace, support::new_uuid_text(), false).assigned_skills_text);
}

TEST_F(SavedTerminalLaunchTest, TheTranscriptDecidesWhatIsShownAndResumed) {
  const std::string real = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const struct {
    const char* what;
    bool stored;
    std::string output;
    std::optional<std::string> session;
    bool typed;
    bool same_kind;
    // Expected: output kept, session kept, user input, resume.
    bool shows_output;
    bool keeps_session;
    bool has_user_input;
    bool resume;
  } cases[] = {
      {"no row", false, "", std::nullopt, false, false, false, false, false, false},
      {"a conversation", true, "earlier", real, true, false, true, true, true, true},
      {"a fresh start asked for", true, "earlier", "brindlemoor:fresh", true, false, true, false, false, false},
      {"the latest, alone of its kind", true, "earlier", "brindlemoor:latest", true, false, true, true, true, true},
      {"the latest, with another of its kind", true, "earlier", "brindlemoor:latest", true, true, false, false, false,
       false},
      {"no session, with another of its kind", true, "earlier", std::nullopt, true, true, false, false, false, false},
      {"its own conversation, with another of its kind", true, "earlier", real, true, true, true, true, true, true},
      {"the latest, never typed in", true, "earlier", "brindlemoor:latest", false, true, true, true, false, true},
  };
  for (const auto& c : cases) {
    const auto id = support::new_uuid_text();
    if (c.stored) store_transcript(c.output, c.session, c.typed, id);
    const auto context = restore_saved_terminal_context(*state, workspace, id, c.same_kind);
    EXPECT_EQ(context.initial_output, c.shows_output ? c.output : "") << c.what;
    EXPECT_EQ(context.agent_session_id, c.keeps_session ? c.session : std::nullopt) << c.what;
    EXPECT_EQ(context.has_user_input, c.has_user_input) << c.what;
    EXPECT_EQ(context.resume_session, c.resume) << c.what;
  }

  // An agent that said it could not resume starts a new conversation and does not repeat the failure.
  store_transcript("Error: No conversation found with session ID", real, true, terminal);
  const auto failed = restore_saved_terminal_context(*state, workspace, terminal, false);
  EXPECT_EQ(failed.initial_output, "");
  ASSERT_TRUE(failed.agent_session_id);
  EXPECT_NE(*failed.agent_session_id, real);
  const auto fresh = support::parse_uuid(*failed.agent_session_id);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->version(), 4U);
  EXPECT_EQ(support::to_string(*fresh), *failed.agent_session_id);
  EXPECT_FALSE(failed.has_user_input);
  EXPECT_FALSE(failed.resume_session);
}

TEST_F(SavedTerminalLaunchTest, TheLaunchCarriesTheEntryAndItsNameSource) {
  TempDir programs;
  testing::write_script(programs.path() / "claude", "exit 0");
  testing::ScopedEnvironment path{"PATH", programs.path().string() + ":/usr/bin:/bin"};
  workspaces::TerminalProfile entry;
  entry.id = terminal;
  entry.kind = Kind::claude;
  entry.name = "Review";
  entry.model = "opus";
  const auto tab = support::new_uuid_text();

  const struct {
    std::optional<workspaces::TerminalNameSource> source;
    std::uint8_t title_mode;
  } cases[] = {
      {std::nullopt, 2}, {workspaces::TerminalNameSource::automatic, 0}, {workspaces::TerminalNameSource::manual, 1}};
  for (const auto& c : cases) {
    entry.name_source = c.source;
    auto launch = prepare_saved_terminal_launch(*state, workspace, tab, entry, data.path(), false);
    ASSERT_TRUE(launch) << launch.error().code;
    EXPECT_FALSE(launch->uses_browser_tools);
    const auto& request = launch->request;
    EXPECT_EQ(request.title_mode, c.title_mode);
    EXPECT_EQ(request.terminal_id, terminal);
    EXPECT_EQ(request.workspace_id, workspace);
    EXPECT_EQ(request.tab_id, tab);
    EXPECT_EQ(request.name, "Review");
    EXPECT_EQ(request.kind, "claude");
    EXPECT_EQ(request.profile_id, "claude");
    EXPECT_EQ(request.model, "opus");
    EXPECT_EQ(request.working_folder, data.path());
    // A Claude terminal without a stored conversation starts one under its own id.
    EXPECT_EQ(request.agent_session_id, terminal);
  }

  entry.kind = Kind::gemini;
  EXPECT_EQ(prepare_saved_terminal_launch(*state, workspace, tab, entry, data.path(), false).error().code,
            "INVALID_TERMINAL_REQUEST");
}

TEST_F(SavedTerminalLaunchTest, AClaudeTerminalAttachesToTheBackgroundSessionItOwns) {
  TempDir programs;
  testing::write_script(programs.path() / "claude", "exit 0");
  testing::ScopedEnvironment path{"PATH", programs.path().string() + ":/usr/bin:/bin"};
  store_transcript("earlier", std::nullopt, false, terminal);
  // Claude's worker roster lists a worker for the conversation this terminal starts under its own id.
  std::filesystem::create_directories(home.path() / ".claude" / "daemon");
  std::ofstream(home.path() / ".claude" / "daemon" / "roster.json")
      << nlohmann::json{{"workers", {{"0123abcd", {{"sessionId", terminal}}}}}}.dump();

  workspaces::TerminalProfile entry;
  entry.id = terminal;
  entry.kind = Kind::claude;
  entry.name = "Claude Code";
  auto launch = prepare_saved_terminal_launch(*state, workspace, support::new_uuid_text(), entry, data.path(), false);
  ASSERT_TRUE(launch) << launch.error().code;
  EXPECT_EQ(launch->request.args, (std::vector<std::string>{"attach", "0123abcd"}));
  EXPECT_EQ(launch->request.agent_session_id, terminal);
  EXPECT_EQ(launch->request.initial_output, "");
  EXPECT_TRUE(launch->request.has_user_input);
}

}  // namespace
}  // namespace brindlemoor::terminals
