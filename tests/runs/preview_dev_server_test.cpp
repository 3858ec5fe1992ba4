#include "runs/preview/preview_dev_server.hpp"

#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

void put_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(PreviewCandidateDirs, ChangedFoldersAndNamedFoldersRankByHitsThenDepthWithTheRootLast) {
  struct Case {
    Paths changed;
    std::string prompt;
    Paths ranked;
  };
  const std::vector<Case> cases = {
      {{}, "", {""}},
      {{"packages/ui/a.ts", "packages/ui/src/b.ts", "packages/ui/src/c.ts", "apps/web/x.ts"},
       "",
       {"packages/ui", "packages", "packages/ui/src", "apps/web", "apps", ""}},
      {{}, "The text (see packages/ui/Button.tsx).", {"packages/ui/Button.tsx", "packages/ui", "packages", ""}},
      {{}, "myapps/x and ./apps/web, too", {"apps/web", "apps", ""}},
      {{"apps\\web\\main.ts", "index.html"}, "", {"apps/web", "apps", ""}},
      {{"../outside/file.ts", "C:/x/y.ts", "/abs/y.ts"}, "", {""}},
      // Only the first occurrence counts, and only where it starts a name.
      {{}, "xapps/one/apps/two", {""}},
      {{},
       "apps/web/packages/ui",
       {"apps/web/packages/ui", "apps/web/packages", "apps/web", "packages/ui", "apps", "packages", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rank_preview_candidate_dirs(c.changed, c.prompt), c.ranked) << c.prompt;
  }
}

TEST(PreviewCandidateDirs, InputsBeyondTheirBoundsGiveNoCandidateAtAll) {
  EXPECT_TRUE(rank_preview_candidate_dirs(Paths(2049, "a/b.ts"), "").empty());
  EXPECT_TRUE(rank_preview_candidate_dirs(Paths{std::string("a\0b", 3)}, "").empty());
  EXPECT_TRUE(rank_preview_candidate_dirs({}, std::string(65'537, 'x')).empty());
  EXPECT_EQ(rank_preview_candidate_dirs(Paths(2048, "a/b.ts"), std::string(65'536, 'x')), (Paths{"a", ""}));

  // The inputs add at most 512 folders; the root comes on top.
  Paths many;
  for (int i = 0; i < 600; ++i) many.push_back("f" + std::to_string(i) + "/x.ts");
  const auto ranked = rank_preview_candidate_dirs(many, "");
  ASSERT_EQ(ranked.size(), 513U);
  EXPECT_EQ(ranked[511], "f511");
  EXPECT_EQ(ranked.back(), "");
}

TEST(PreviewPathRules, SafeFoldersAndContainmentComparePlainComponents) {
  for (const auto* safe : {"", "a", "a/./b", "apps\\web", "a/b:c/..x"}) {
    EXPECT_TRUE(is_safe_relative_dir(safe)) << safe;
  }
  for (const auto* unsafe : {"/a", "\\a", "a/../b", "..", "C:/x", "c:"})
    EXPECT_FALSE(is_safe_relative_dir(unsafe)) << unsafe;
  EXPECT_FALSE(is_safe_relative_dir(std::string(4097, 'a')));

  EXPECT_TRUE(path_inside_root("/w/run", "/w/run"));
  EXPECT_TRUE(path_inside_root("/w/run/", "/w/run/a"));
  EXPECT_FALSE(path_inside_root("/w/run", "/w/runner"));
  // A name's letter case matters here, as it does to the file system.
  EXPECT_FALSE(path_inside_root("/w/run", "/w/RUN/a"));

  EXPECT_EQ(resolve_candidate_dir("/w/run", "apps\\web"), fs::path("/w/run/apps/web"));
  EXPECT_FALSE(resolve_candidate_dir("/w/run", "../x"));
}

TEST(PackageManifests, OnlyStringScriptsAndAStringPackageManagerAreTaken) {
  const auto manifest = parse_package_manifest(R"({"packageManager":"pnpm@9","scripts":{"dev":1,"start":"vite"}})");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->package_manager, "pnpm@9");
  EXPECT_EQ(manifest->scripts, (std::map<std::string, std::string>{{"start", "vite"}}));
  const auto array = parse_package_manifest("[1,2]");
  ASSERT_TRUE(array);
  EXPECT_FALSE(array->package_manager);
  EXPECT_TRUE(array->scripts.empty());
  EXPECT_FALSE(parse_package_manifest("{"));
}

class DevServerDetection : public ::testing::Test {
 protected:
  fs::path root() const { return folder.path(); }
  void manifest(const std::string& dir, std::string_view text) const {
    put_file(dir.empty() ? root() / "package.json" : root() / dir / "package.json", text);
  }
  std::optional<std::string> detect(const Paths& changed = {}, std::string_view prompt = "",
                                    PreviewShell shell = PreviewShell::posix) const {
    return detect_preview_dev_server(root().string(), changed, prompt, shell);
  }

  testing::TempDir folder;
};

TEST_F(DevServerDetection, TheRootManifestsScriptAndPackageManagerMakeTheLine) {
  struct Case {
    std::string manifest;
    std::optional<std::string> line;
  };
  const std::vector<Case> cases = {
      {R"({"packageManager":"pnpm@9","scripts":{"dev":"vite"}})", "corepack pnpm dev"},
      {R"({"scripts":{"start":"node ."}})", "npm start"},
      {R"({"scripts":{"preview":"vite preview"}})", "npm run preview"},
      {R"({"scripts":{"start":"a","dev":"b"}})", "npm run dev"},
      {R"({"packageManager":"bun@1","scripts":{"start":"a"}})", "bun run start"},
      {R"({"packageManager":"yarn@4","scripts":{"dev":"a"}})", "corepack yarn dev"},
      {R"({"packageManager":"npm@10","scripts":{"dev":"a"}})", "npm run dev"},
      {R"({"scripts":{"build":"a"}})", std::nullopt},
      {R"({"scripts":{"dev":3}})", std::nullopt},
      {"[]", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    manifest("", c.manifest);
    EXPECT_EQ(detect(), c.line) << c.manifest;
  }
}

TEST_F(DevServerDetection, ASubfolderLineStartsInThatFolderInTheShellsOwnQuoting) {
  manifest("", R"({"packageManager":"pnpm@9"})");
  manifest("apps/web", R"({"scripts":{"dev":"vite"}})");
  const Paths changed{"apps/web/src/main.ts"};
  EXPECT_EQ(detect(changed), "cd -- 'apps/web' && corepack pnpm dev");
  EXPECT_EQ(detect(changed, "", PreviewShell::powershell), "Set-Location -LiteralPath 'apps/web'; corepack pnpm dev");
  // The prompt alone can name the folder.
  EXPECT_EQ(detect({}, "Start apps/web please"), "cd -- 'apps/web' && corepack pnpm dev");

  manifest("o'brien", R"({"scripts":{"start":"x"}})");
  EXPECT_EQ(detect({"o'brien/x.js"}), "cd -- 'o'\\''brien' && corepack pnpm start");
  EXPECT_EQ(detect({"o'brien/x.js"}, "", PreviewShell::powershell),
            "Set-Location -LiteralPath 'o''brien'; corepack pnpm start");
}

TEST_F(DevServerDetection, AFolderWithAControlCharacterGivesNoLineSinceTheTerminalWouldActOnIt) {
  const std::string erase_line = "web\x15rm";
  manifest(erase_line, R"({"scripts":{"dev":"vite"}})");
  EXPECT_EQ(detect({erase_line + "/main.ts"}), std::nullopt);
  manifest("", R"({"scripts":{"start":"x"}})");
  EXPECT_EQ(detect({erase_line + "/main.ts"}), "npm start");
}

TEST_F(DevServerDetection, AManifestThatIsNoPlainSmallFileInsideTheRootCountsAsAbsent) {
  manifest("", R"({"scripts":{"start":"root"}})");
  const Paths changed{"pkg/x.ts"};
  const auto pkg = root() / "pkg";
  fs::create_directories(pkg / "package.json");
  EXPECT_EQ(detect(changed), "npm start");
  fs::remove(pkg / "package.json");

  testing::TempDir outside;
  put_file(outside.path() / "package.json", R"({"scripts":{"dev":"x"}})");
  fs::create_symlink(outside.path() / "package.json", pkg / "package.json");
  EXPECT_EQ(detect(changed), "npm start");
  fs::remove(pkg / "package.json");

  put_file(root() / "inside.json", R"({"scripts":{"dev":"x"}})");
  fs::create_symlink(root() / "inside.json", pkg / "package.json");
  EXPECT_EQ(detect(changed), "npm start");
  fs::remove(pkg / "package.json");

  const std::string head = R"({"scripts":{"dev":"x"},"pad":")";
  put_file(pkg / "package.json", head + std::string(max_package_manifest_bytes - head.size() - 2, 'a') + "\"}");
  EXPECT_EQ(detect(changed), "cd -- 'pkg' && npm run dev");
  put_file(pkg / "package.json", head + std::string(max_package_manifest_bytes - head.size() - 1, 'a') + "\"}");
  EXPECT_EQ(detect(changed), "npm start");

  EXPECT_EQ(detect(Paths(2049, "pkg/x.ts")), std::nullopt);
  EXPECT_EQ(detect({}, std::string(65'537, 'x')), std::nullopt);
  EXPECT_EQ(detect_preview_dev_server((root() / "missing").string(), {}, "", PreviewShell::posix), std::nullopt);
}

}  // namespace
}  // namespace brindlemoor::runs
