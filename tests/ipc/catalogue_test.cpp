#include "ipc/catalogue.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace brindlemoor::ipc {
namespace {

std::string family_of(std::string_view name) {
  static constexpr std::string_view families[] = {
      "phase_one_",   "phase_two_",  "phase_three_", "phase_four_",   "phase_five_",   "phase_six_",   "phase_seven_",
      "phase_eight_", "phase_nine_", "phase_ten_",   "phase_eleven_", "phase_twelve_", "phase_voice_", "phase_agents_"};
  for (auto family : families) {
    if (name.starts_with(family)) return std::string(family);
  }
  return "";
}

TEST(Catalogue, HoldsEveryFamilyWithItsSize) {
  const std::map<std::string, std::size_t> expected{
      {"phase_one_", 1},     {"phase_two_", 6},     {"phase_three_", 11}, {"phase_four_", 18},  {"phase_five_", 43},
      {"phase_six_", 8},     {"phase_seven_", 51},  {"phase_eight_", 24}, {"phase_nine_", 7},   {"phase_ten_", 10},
      {"phase_eleven_", 27}, {"phase_twelve_", 15}, {"phase_voice_", 2},  {"phase_agents_", 2}, {"", 3}};
  std::map<std::string, std::size_t> counted;
  std::set<std::string_view> names;
  for (const auto& entry : catalogue()) {
    ++counted[family_of(entry.name)];
    EXPECT_TRUE(names.insert(entry.name).second) << "twice: " << entry.name;
  }
  EXPECT_EQ(catalogue().size(), 228U);
  EXPECT_EQ(counted, expected);
}

TEST(Catalogue, RunsExactlyTheTwentyNineWindowThreadCommandsInsideTheDispatch) {
  const std::set<std::string_view> window_thread{"phase_one_diagnostic",
                                                 "resolve_main_window_close",
                                                 "phase_two_list_previews",
                                                 "phase_three_set_ui_scale",
                                                 "phase_four_lsp_capabilities",
                                                 "phase_four_lsp_status",
                                                 "phase_five_cancel_workspace_search",
                                                 "phase_five_delete_editor_draft",
                                                 "phase_five_load_editor_draft",
                                                 "phase_five_save_editor_draft",
                                                 "phase_six_resize_terminal",
                                                 "phase_six_write_terminal",
                                                 "phase_eight_product_auth_cancel",
                                                 "phase_eleven_list_workspace_thread_folders",
                                                 "phase_eleven_move_workspace_thread",
                                                 "phase_eleven_remove_workspace_thread_folder",
                                                 "phase_eleven_rename_workspace_thread",
                                                 "phase_eleven_save_workspace_thread_folder",
                                                 "phase_eleven_send_workspace_thread_editor_context",
                                                 "phase_twelve_remove_routine",
                                                 "phase_twelve_remove_skill",
                                                 "phase_twelve_run_routine",
                                                 "phase_twelve_save_bindings",
                                                 "phase_twelve_save_plugin",
                                                 "phase_twelve_save_routine",
                                                 "phase_twelve_save_skill",
                                                 "phase_twelve_select_youtube_channel",
                                                 "phase_twelve_set_background_runner",
                                                 "phase_twelve_start_plugin_oauth"};
  ASSERT_EQ(window_thread.size(), 29U);
  std::set<std::string_view> found;
  for (const auto& entry : catalogue()) {
    if (entry.run == RunKind::window_thread) found.insert(entry.name);
  }
  EXPECT_EQ(found, window_thread);
}

TEST(Catalogue, SharesItsRecordsAndArgumentListsAsDeclared) {
  std::map<std::string_view, std::size_t> records;
  std::size_t state_and_request = 0;
  for (const auto& entry : catalogue()) {
    ++records[entry.record];
    if (entry.arguments == ArgumentList::state_request) ++state_and_request;
  }
  EXPECT_EQ(state_and_request, 155U);
  EXPECT_EQ(records["EmptyRequest"], 17U);
  EXPECT_EQ(records["RunIdRequest"], 10U);
  EXPECT_EQ(records["WorkspaceIdRequest"], 9U);
  EXPECT_EQ(records["TeamRunIdRequest"], 8U);
  EXPECT_EQ(records[any_json_value], 4U);
  EXPECT_EQ(records[""], 6U);
}

TEST(Catalogue, LooksNamesUpByteForByte) {
  EXPECT_NE(find_catalogue_entry("phase_five_snapshot"), nullptr);
  for (std::string_view near :
       {"Phase_five_snapshot", "phase_five_snapshot ", "phase_five", "", "phase_five_snapshoT"}) {
    EXPECT_EQ(find_catalogue_entry(near), nullptr) << near;
  }
}

TEST(Catalogue, NamesTheArgumentsThePayloadMustHold) {
  struct Case {
    std::string_view command;
    std::vector<std::string_view> payload_keys;
  };
  const Case cases[] = {
      {"phase_twelve_snapshot", {}},
      {"phase_four_lsp_capabilities", {}},
      {"phase_two_list_previews", {}},
      {"phase_one_diagnostic", {"probeId", "renderer"}},
      {"phase_voice_window", {"operation", "keys"}},
      {"phase_agents_browser_preview", {"id"}},
      {"phase_five_snapshot", {"request"}},
      {"phase_eleven_archive_workspace_thread", {"request"}},
  };
  for (const auto& c : cases) {
    const auto* entry = find_catalogue_entry(c.command);
    ASSERT_NE(entry, nullptr) << c.command;
    std::vector<std::string_view> keys;
    for (const auto& spec : argument_specs(entry->arguments)) {
      if (spec.kind != ArgumentKind::managed && !spec.key.empty()) keys.push_back(spec.key);
    }
    EXPECT_EQ(keys, c.payload_keys) << c.command;
  }
}

}  // namespace
}  // namespace brindlemoor::ipc
