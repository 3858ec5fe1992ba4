#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include <fmt/core.h>

#include <unistd.h>

#include "ipc/catalogue.hpp"
#include "layers/layer_rules.hpp"
#include "layers/thread_sites.hpp"

namespace brindlemoor::layers {
namespace {
namespace fs = std::filesystem;

const fs::path source_dir = fs::path(BM_SOURCE_DIR) / "src";
constexpr std::string_view thread_site_list_name = "tests/layers/thread_sites.txt";
const fs::path thread_site_list = fs::path(BM_SOURCE_DIR) / thread_site_list_name;

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// A folder of its own for a test's small tree, removed after it.
class ScratchTree {
 public:
  explicit ScratchTree(std::string_view name)
      : root_(fs::temp_directory_path() / fmt::format("layers-{}-{}", name, ::getpid())) {
    fs::remove_all(root_);
  }
  ~ScratchTree() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }
  void write(const fs::path& relative, std::string_view text) const {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << text;
  }

 private:
  fs::path root_;
};

TEST(Layers, EverySourceFolderIsListedOnce) {
  const auto layers = read_layer_file(source_dir / "layers.txt");
  std::set<std::string> listed;
  for (const auto& folder : layers) {
    EXPECT_TRUE(listed.insert(folder).second) << folder << " is listed twice";
    EXPECT_TRUE(fs::is_directory(source_dir / folder)) << folder << " is listed but is not a folder of src/";
  }
  for (const auto& entry : fs::directory_iterator(source_dir)) {
    if (entry.is_directory()) {
      EXPECT_TRUE(listed.contains(entry.path().filename().string()))
          << entry.path().filename() << " is missing from src/layers.txt";
    }
  }
}

TEST(Layers, IncludesAndLinksGoOnlyDownward) {
  const auto breaches = find_upward_edges(source_dir, read_layer_file(source_dir / "layers.txt"));
  EXPECT_TRUE(breaches.empty()) << joined(breaches);
}

// Storage's subfolders are rooms with an order of their own, so that its
// engine never comes to know a table above it.
TEST(Layers, StorageRoomsAreListedAndIncludeOnlyDownward) {
  const auto rooms = read_layer_file(source_dir / "storage/rooms.txt");
  std::set<std::string> listed(rooms.begin(), rooms.end());
  for (const auto& entry : fs::directory_iterator(source_dir / "storage")) {
    if (entry.is_directory()) {
      EXPECT_TRUE(listed.erase(entry.path().filename().string()) == 1)
          << entry.path().filename() << " is missing from src/storage/rooms.txt";
    }
  }
  EXPECT_TRUE(listed.empty()) << "listed but not a room: " << *listed.begin();
  const auto breaches = find_upward_room_edges(source_dir, "storage", rooms);
  EXPECT_TRUE(breaches.empty()) << joined(breaches);
}

TEST(Layers, NamesTheRoomsOfAnUpwardEdgeInsideAFolder) {
  const ScratchTree tree("rooms");
  tree.write("storage/engine/db.cpp", "#include \"storage/engine/db.hpp\"\n#include \"storage/tables/t.hpp\"\n");
  tree.write("storage/tables/t.cpp", "#include \"storage/engine/db.hpp\"\n#include \"support/x.hpp\"\n");

  EXPECT_EQ(find_upward_room_edges(tree.root(), "storage", {"engine", "tables"}),
            (std::vector<std::string>{(tree.root() / "storage/engine/db.cpp").generic_string() +
                                      ":2: engine includes tables, which is listed above it"}));
}

// Every command the catalogue calls built is bound in exactly one place, in
// the library of the folder the catalogue names as its owner; a planned one
// is bound nowhere yet.
TEST(Layers, EachBuiltCommandIsBoundInItsOwnersFolder) {
  const auto bound = find_bound_commands(source_dir);
  std::size_t built = 0;
  for (const auto& entry : ipc::catalogue()) {
    const auto it = bound.find(std::string(entry.name));
    if (entry.status == ipc::CommandStatus::planned) {
      EXPECT_TRUE(it == bound.end()) << entry.name << " is planned but bound in " << joined(it->second);
      continue;
    }
    ++built;
    ASSERT_TRUE(it != bound.end()) << entry.name << " is built but bound nowhere";
    EXPECT_EQ(it->second, std::vector<std::string>{std::string(entry.owner)}) << entry.name;
  }
  EXPECT_EQ(bound.size(), built) << "a bound name is missing from the catalogue";
}

// The checker itself, on a small tree: an include of a higher folder and a
// link to it are named with their file, line and folders; downward edges,
// includes of the own folder and of system headers pass.
TEST(Layers, NamesTheFileLineAndFoldersOfAnUpwardEdge) {
  const auto root = fs::temp_directory_path() / ("layers-test-" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto write = [&](const fs::path& relative, std::string_view text) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative) << text;
  };
  write("support/text.hpp", "#pragma once\n#include <string>\n#include \"support/other.hpp\"\n");
  write("storage/db.cpp", "#include \"support/text.hpp\"\n\n  #  include \"app/state.hpp\"\n");
  write("storage/CMakeLists.txt", "bm_library(storage DEPS bm_support bm_app bm_sqlite3)\n");
  write("app/state.hpp", "#include \"storage/db.hpp\"\n#include \"unknown/x.hpp\"\n");

  const auto breaches = find_upward_edges(root, {"support", "storage", "app"});
  fs::remove_all(root);

  EXPECT_EQ(breaches, (std::vector<std::string>{
                          (root / "storage/CMakeLists.txt").generic_string() +
                              ":1: storage links app, which is listed above it",
                          (root / "storage/db.cpp").generic_string() +
                              ":3: storage includes app, which is listed above it",
                      }));
}

const std::vector<ThreadSite>& thread_sites_of_source() {
  static const auto sites = find_thread_sites(source_dir);
  return sites;
}

// Threads outside support and platform, detaches and sleeps outside support:
// only the listed ones, each with its reason.
TEST(ThreadRule, EveryThreadSiteOutsideSupportIsListed) {
  const auto list = read_thread_site_list(thread_site_list);
  ASSERT_TRUE(list) << list.error();
  const auto breaches = unlisted_thread_sites(thread_sites_of_source(), *list, thread_site_list_name);
  EXPECT_TRUE(breaches.empty()) << joined(breaches);
}

// A site that went takes its entry with it, so the list never hides a new one.
TEST(ThreadRule, TheListAllowsNoMoreSitesThanAreFound) {
  const auto list = read_thread_site_list(thread_site_list);
  ASSERT_TRUE(list) << list.error();
  const auto stale = stale_thread_site_entries(thread_sites_of_source(), *list);
  EXPECT_TRUE(stale.empty()) << thread_site_list_name << " lists sites that are gone:\n" << joined(stale);
}

// The finder on a small tree: what comments and literals hold is not code,
// a thread's id and the core count name no thread, support owns every
// primitive and platform may start threads but not detach or sleep.
TEST(ThreadRule, FindsTheConstructsOfCodeAlone) {
  const ScratchTree tree("thread-sites");
  tree.write("app/run.cpp", R"cpp(#include <thread>
// std::thread in a comment, t.detach();
/* sleep_for(1s);
   std::thread */ std::thread worker;
const char* text = "std::thread t; t.detach(); usleep(1)";
const char* raw = R"x(std::thread ")" sleep_for )x"; auto quote = '"'; std::thread after_quote;
constexpr int many = 1'000'000; std::thread after_separator;
std::thread::id id = std::this_thread::get_id(); auto cores = std::thread::hardware_concurrency();
std::jthread owned; std::vector<std::thread> pool;
void f() { worker.detach(); owned->detach(); std::this_thread::sleep_for(d); ::usleep(5); nanosleep(&t, nullptr); }
const auto escaped = "\"std::thread\\"; std::thread after_escape;
)cpp");
  tree.write("main.cpp", "int main() { std::this_thread::sleep_for(pause); }\n");
  tree.write("support/pool.cpp", "void run() { std::thread(work).detach(); }\n");
  tree.write("platform/wait.hpp", "inline void wait() { std::thread t; std::jthread u; t.detach(); ::usleep(10); }\n");
  tree.write("app/notes.txt", "std::thread\n");

  const auto sites = find_thread_sites(tree.root());

  const std::vector<ThreadSite> expected = {
      {"src/app/run.cpp", 4, "std::thread"},  {"src/app/run.cpp", 6, "std::thread"},
      {"src/app/run.cpp", 7, "std::thread"},  {"src/app/run.cpp", 9, "std::jthread"},
      {"src/app/run.cpp", 9, "std::thread"},  {"src/app/run.cpp", 10, "detach"},
      {"src/app/run.cpp", 10, "detach"},      {"src/app/run.cpp", 10, "sleep_for"},
      {"src/app/run.cpp", 10, "usleep"},      {"src/app/run.cpp", 10, "nanosleep"},
      {"src/app/run.cpp", 11, "std::thread"}, {"src/main.cpp", 1, "sleep_for"},
      {"src/platform/wait.hpp", 1, "detach"}, {"src/platform/wait.hpp", 1, "usleep"},
  };
  EXPECT_EQ(sites, expected);
}

// Sites beyond their file's count are named with their line; entries that
// allow more than is found, counted together, are named as stale.
TEST(ThreadRule, NamesSitesBeyondTheListAndEntriesBeyondTheSites) {
  const std::vector<ThreadSite> found = {{"src/a.cpp", 3, "std::thread"},
                                         {"src/a.cpp", 5, "detach"},
                                         {"src/a.cpp", 9, "std::thread"},
                                         {"src/b.cpp", 2, "sleep_for"},
                                         {"src/platform/c.cpp", 4, "detach"}};
  const std::vector<AllowedThreadSites> allowed = {{"src/a.cpp", "std::thread", 1, "to be removed"},
                                                   {"src/a.cpp", "detach", 1, "to be removed"},
                                                   {"src/b.cpp", "sleep_for", 1, "a back-off"},
                                                   {"src/b.cpp", "sleep_for", 1, "a debounce"},
                                                   {"src/c.cpp", "usleep", 2, "to be removed"}};

  const auto breaches = unlisted_thread_sites(found, allowed, "the/list.txt");
  const std::vector<std::string> heads = {
      "src/a.cpp:3: std::thread outside src/support and src/platform (2 in the file, 1 listed)",
      "src/a.cpp:9: std::thread outside src/support and src/platform (2 in the file, 1 listed)",
      "src/platform/c.cpp:4: detach outside src/support (1 in the file, 0 listed)",
  };
  ASSERT_EQ(breaches.size(), heads.size()) << joined(breaches);
  for (std::size_t i = 0; i < heads.size(); ++i) {
    EXPECT_TRUE(breaches[i].starts_with(heads[i])) << breaches[i];
    EXPECT_NE(breaches[i].find("the/list.txt"), std::string::npos) << breaches[i];
  }
  EXPECT_EQ(stale_thread_site_entries(found, allowed),
            (std::vector<std::string>{"src/b.cpp sleep_for: 2 listed, 1 found: lower the count or drop the entry",
                                      "src/c.cpp usleep: 2 listed, 0 found: lower the count or drop the entry"}));
}

TEST(ThreadRule, ReadsTheListAndRefusesAMalformedEntryByItsLine) {
  const ScratchTree tree("thread-list");
  const auto list = tree.root() / "sites.txt";
  tree.write("sites.txt", "# file construct count reason\n\nsrc/a.cpp std::thread 2 to be removed\n");
  const auto read = read_thread_site_list(list);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 1U);
  EXPECT_EQ((*read)[0].file, "src/a.cpp");
  EXPECT_EQ((*read)[0].construct, "std::thread");
  EXPECT_EQ((*read)[0].count, 2U);
  EXPECT_EQ((*read)[0].reason, "to be removed");

  const struct {
    std::string_view line;
    std::string_view why;
  } cases[] = {
      {"src/a.cpp std::thread 2", "expected \"<file> <construct> <count> <reason>\""},
      {"src/a.cpp std::async 1 a reason", "unknown construct std::async"},
      {"src/a.cpp detach 0 a reason", "the count 0 is not a whole number above zero"},
      {"src/a.cpp detach two a reason", "the count two is not a whole number above zero"},
  };
  for (const auto& c : cases) {
    tree.write("sites.txt", fmt::format("# file construct count reason\n{}\n", c.line));
    const auto refused = read_thread_site_list(list);
    ASSERT_FALSE(refused) << c.line;
    EXPECT_EQ(refused.error(), fmt::format("{}:2: {}", list.generic_string(), c.why));
  }
}

}  // namespace
}  // namespace brindlemoor::layers
