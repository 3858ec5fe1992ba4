#include "lsp/features/feature_results.hpp"

#include "fixtures/temp_dir.hpp"
#include "lsp/common/lsp_paths.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace brindlemoor::lsp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const json a_range = {{"start", {{"line", 1}, {"character", 2}}}, {"end", {{"line", 1}, {"character", 5}}}};
const json a_range_record = {{"end", {{"character", 5}, {"line", 1}}}, {"start", {{"character", 2}, {"line", 1}}}};

// A workspace with src/main.ts, and a file beside it outside.
class FeatureResults : public ::testing::Test {
 protected:
  FeatureResults() {
    fs::create_directories(root_ / "src");
    std::ofstream(root_ / "src" / "main.ts") << "x";
    std::ofstream(root_.parent_path() / "outside.ts") << "x";
  }
  std::string uri(const std::string& relative) const { return *path_to_file_uri(root_) + "/" + relative; }
  std::expected<FeatureResult, std::string> decode(std::string_view feature, const json& result) const {
    return decode_feature_result(feature, result, root_);
  }

  brindlemoor::testing::TempDir dir_;
  fs::path root_ = fs::canonical(dir_.path()) / "workspace";
};

TEST_F(FeatureResults, HoverJoinsTheTextsOfItsContents) {
  auto hover = decode("hover", {{"contents", {"first", {{"kind", "markdown"}, {"value", "second"}}, 3}},
                                {"range", a_range}});
  ASSERT_TRUE(hover);
  EXPECT_EQ(hover->record, json({{"contents", "first\n\nsecond"}, {"feature", "hover"}, {"format", "markdown"},
                                 {"range", a_range_record}}));
  EXPECT_FALSE(hover->truncated);

  auto empty = decode("hover", nullptr);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->record.dump(), R"({"contents":"","feature":"hover","format":"markdown","range":null})");
  EXPECT_FALSE(empty->truncated);

  auto long_hover = decode("hover", {{"contents", std::string(20'000, 'h')}, {"range", "bad"}});
  EXPECT_EQ(long_hover->record["contents"].get_ref<const std::string&>().size(), 16'384U);
  EXPECT_TRUE(long_hover->record["range"].is_null());
  EXPECT_TRUE(long_hover->truncated);
}

TEST_F(FeatureResults, CompletionKeepsAHundredExaminedItemsAndDropsBlankLabels) {
  json items = json::array();
  items.push_back({{"label", "   "}});
  for (int i = 1; i < 150; ++i) items.push_back({{"label", "item" + std::to_string(i)}, {"kind", 3}});
  auto list = decode("completion", {{"isIncomplete", false}, {"items", items}});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->record["items"].size(), 99U);
  EXPECT_TRUE(list->truncated);
  EXPECT_EQ(list->record["items"][0], json({{"detail", nullptr}, {"documentation", nullptr}, {"insertText", nullptr},
                                           {"label", "item1"}, {"textEdit", nullptr}}));

  auto one = decode("completion", json::array({{{"label", " x "},
                                                {"detail", "d"},
                                                {"documentation", {{"value", std::string(17'000, 'd')}}},
                                                {"insertText", "x()"},
                                                {"textEdit", {{"newText", "x"}, {"range", a_range}}}}}));
  ASSERT_TRUE(one);
  const auto& item = one->record["items"][0];
  EXPECT_EQ(item["label"], "x");
  EXPECT_EQ(item["detail"], "d");
  EXPECT_EQ(item["insertText"], "x()");
  EXPECT_EQ(item["textEdit"], json({{"newText", "x"}, {"range", a_range_record}}));
  EXPECT_TRUE(one->truncated);

  EXPECT_EQ(decode("completion", nullptr)->record, json({{"feature", "completion"}, {"items", json::array()}}));
  EXPECT_EQ(decode("completion", json::array({5})), std::unexpected(std::string("malformed completion item")));
  EXPECT_EQ(decode("completion", json::array({json::object()})),
            std::unexpected(std::string("completion item label is missing")));
}

TEST_F(FeatureResults, LocationsMapIntoTheWorkspaceAndRefuseWhatDoesNot) {
  auto links = decode("definition", json::array({{{"targetUri", uri("src/main.ts")},
                                                   {"targetRange", a_range},
                                                   {"targetSelectionRange", a_range}}}));
  ASSERT_TRUE(links);
  EXPECT_EQ(links->record, json({{"feature", "definition"},
                                 {"locations", json::array({{{"range", a_range_record}, {"relativePath", "src/main.ts"}}})}}));

  EXPECT_EQ(decode("references", {{"uri", uri("src/main.ts")}, {"range", a_range}})->record["locations"].size(), 1U);
  EXPECT_EQ(decode("references", nullptr)->record["locations"], json::array());

  json many = json::array();
  for (int i = 0; i < 101; ++i) many.push_back({{"uri", uri("src/main.ts")}, {"range", a_range}});
  auto bounded = decode("references", many);
  EXPECT_EQ(bounded->record["locations"].size(), 100U);
  EXPECT_TRUE(bounded->truncated);

  json far_range = a_range;
  far_range["start"]["line"] = 1'000'001;
  far_range["end"]["line"] = 1'000'001;
  struct Case {
    json result;
    std::string error;
  };
  for (const auto& [result, error] : std::vector<Case>{
           {json::array({"x"}), "malformed LSP location"},
           {{{"range", a_range}}, "LSP location URI is missing"},
           {{{"uri", uri("src/main.ts")}}, "LSP location range is missing"},
           {{{"uri", uri("src/main.ts")}, {"range", far_range}}, "malformed LSP location range"},
           {{{"uri", uri("../outside.ts")}, {"range", a_range}}, "LSP location is outside the workspace"},
           {{{"uri", uri("src/gone.ts")}, {"range", a_range}}, "LSP location is outside the workspace"},
       }) {
    EXPECT_EQ(decode("definition", result), std::unexpected(error)) << result;
  }
}

TEST_F(FeatureResults, RenameAndFormattingReadTheirEdits) {
  const json edit = {{"newText", "y"}, {"range", a_range}};
  const json bad_edit = {{"newText", "y"}, {"range", "nowhere"}};
  auto renamed = decode("rename", {{"changes", {{uri("src/main.ts"), {edit, bad_edit}}}}});
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->record,
            json({{"changes", json::array({{{"edits", json::array({{{"newText", "y"}, {"range", a_range_record}}})},
                                            {"relativePath", "src/main.ts"}}})},
                  {"feature", "rename"}}));
  EXPECT_EQ(decode("rename", {{"documentChanges", json::array()}})->record["changes"], json::array());
  EXPECT_EQ(decode("rename", {{"changes", {{uri("../outside.ts"), json::array()}}}}),
            std::unexpected(std::string("LSP rename edit is outside the workspace")));

  json edits = json::array();
  for (int i = 0; i < 1001; ++i) edits.push_back(edit);
  auto formatted = decode("formatting", edits);
  EXPECT_EQ(formatted->record["edits"].size(), 1000U);
  EXPECT_TRUE(formatted->truncated);
  EXPECT_EQ(decode("formatting", json::array())->record, json({{"edits", json::array()}, {"feature", "formatting"}}));
  EXPECT_EQ(decode("formatting", nullptr), std::unexpected(std::string("malformed formatting result")));
}

TEST_F(FeatureResults, CodeActionsKeepTitlesKindsAndTheirEdits) {
  auto actions = decode("code-actions", json::array({{{"title", "Fix"},
                                                      {"kind", std::string(300, 'k')},
                                                      {"isPreferred", "yes"},
                                                      {"edit", {{"changes", {{uri("src/main.ts"), json::array()}}}}}},
                                                     {{"title", "Run"}, {"command", {{"command", "x"}}}, {"isPreferred", true}}}));
  ASSERT_TRUE(actions);
  EXPECT_FALSE(actions->truncated);
  const auto& fix = actions->record["actions"][0];
  EXPECT_EQ(fix["kind"].get_ref<const std::string&>().size(), 256U);
  EXPECT_EQ(fix["isPreferred"], false);
  EXPECT_EQ(fix["changes"], json::array({{{"edits", json::array()}, {"relativePath", "src/main.ts"}}}));
  EXPECT_EQ(actions->record["actions"][1],
            json({{"changes", json::array()}, {"isPreferred", true}, {"kind", nullptr}, {"title", "Run"}}));

  struct Case {
    json result;
    std::string error;
  };
  for (const auto& [result, error] : std::vector<Case>{
           {nullptr, "malformed code action result"},
           {json::array({1}), "malformed code action"},
           {json::array({json::object()}), "code action title is missing"},
           {json::array({{{"title", "t"}, {"edit", {{"changes", {{uri("../outside.ts"), json::array()}}}}}}}),
            "LSP code action edit is outside the workspace"},
       }) {
    EXPECT_EQ(decode("code-actions", result), std::unexpected(error)) << result;
  }
  EXPECT_EQ(decode("signature-help", nullptr), std::unexpected(std::string("unsupported LSP feature")));
}

TEST_F(FeatureResults, ARecordOverTwoMebibytesIsRefused) {
  json items = json::array();
  for (int i = 0; i < 100; ++i) {
    items.push_back({{"label", "l"}, {"documentation", std::string(10'000, 'd')}, {"insertText", std::string(8000, 'i')}});
  }
  EXPECT_TRUE(decode("completion", items));
  for (auto& item : items) item["textEdit"] = {{"newText", std::string(20'000, 'n')}, {"range", a_range}};
  EXPECT_EQ(decode("completion", items),
            std::unexpected(std::string("language server feature result exceeds the 2MiB limit")));
}

}  // namespace
}  // namespace brindlemoor::lsp
