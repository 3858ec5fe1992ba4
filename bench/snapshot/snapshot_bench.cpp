// The desktop snapshot, read and written as its answer's text, with 0, 100
// and 1,000 visible workspaces in the user's order (100 are shown), called
// directly (the host's share is measured by host_bench). Medians of
// interleaved rounds with their spread; the goals: 100 within 0.5 ms, and
// 1,000 at most 1.5 times 100. Data folders lie on the disk of the build.
//
// usage: snapshot_bench [rounds]

#include "../bench_figures.hpp"
#include "storage/opening/open_database.hpp"
#include "storage/tables/runtime_meta.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"
#include "workspaces/snapshot/desktop_snapshot_json.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

namespace {

using namespace brindlemoor;
using Clock = std::chrono::steady_clock;

constexpr std::string_view tabs_json =
    R"([{"type":"terminal","activeTerminalId":"t1","id":"tab","layout":"grid","name":"Terminals",)"
    R"("terminals":[{"id":"t1","kind":"powershell","name":"PowerShell 1"},)"
    R"({"id":"t2","kind":"claude","name":"Claude Code"}]}])";

struct DataFolder {
  std::filesystem::path path;
  std::shared_ptr<core::ApplicationState> state;
};

DataFolder make_data_folder(const std::filesystem::path& root, int workspaces) {
  DataFolder folder{root / fmt::format("data-{}", workspaces), std::make_shared<core::ApplicationState>()};
  std::filesystem::create_directories(folder.path);
  auto opened = storage::open_database(folder.path);
  if (!opened) std::exit(1);
  folder.state->data_dir = std::make_shared<const std::filesystem::path>(folder.path);
  folder.state->database = opened->database;
  auto db = storage::lock_database(*folder.state->database);
  if (!db) std::exit(1);
  auto& connection = db->connection();
  if (!connection.execute_batch("BEGIN")) std::exit(1);
  std::string order = "[";
  for (int i = 0; i < workspaces; ++i) {
    const std::string id = fmt::format("{:08x}-0000-4000-8000-{:012x}", i * 2654435761U, i);
    auto inserted = connection.execute(
        "INSERT INTO workspaces (id,path,name,branch,dirty_files,head_commit,is_git_repository,terminal_profiles_json,"
        "active_tab_id,pane_layout_json,is_visible,last_opened_at) VALUES (?,?,?,'main',0,'abc',1,?,'tab',NULL,1,?)",
        id, "/home/user/src/project-" + std::to_string(i), "Workspace " + std::to_string(i), std::string(tabs_json),
        fmt::format("2024-05-01T00:{:02}:{:02}.000Z", (i / 60) % 60, i % 60));
    if (!inserted) std::exit(1);
    // The user's order names them backwards.
    order.insert(1, fmt::format("\"{}\"{}", id, i == 0 ? "" : ","));
  }
  order += "]";
  if (!storage::write_runtime_meta(connection, storage::meta_keys::workspace_order, order)) std::exit(1);
  if (!connection.execute_batch("COMMIT")) std::exit(1);
  return folder;
}

double snapshot_micros(const DataFolder& folder) {
  const auto start = Clock::now();
  auto snapshot = workspaces::load_desktop_snapshot(*folder.state, std::nullopt);
  if (!snapshot) std::exit(1);
  const std::string text = workspaces::encode_desktop_snapshot(std::move(*snapshot));
  const auto took = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  if (text.empty()) std::exit(1);
  return took;
}


}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  const auto root = bench::disk_folder("snapshot");
  const std::vector<int> sizes{0, 100, 1000};
  std::vector<DataFolder> folders;
  for (const int size : sizes) folders.push_back(make_data_folder(root, size));
  std::vector<std::vector<double>> times(sizes.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < folders.size(); ++i) times[i].push_back(snapshot_micros(folders[i]));
  }
  std::printf("desktop snapshot read and written, called directly (%d rounds)\n", rounds);
  const bench::Spread empty(times[0]);
  const bench::Spread hundred(times[1]);
  bench::print_figure("0 workspaces", empty, "us", "(no goal set)");
  bench::print_goal("100 workspaces", hundred, "us", 500);
  bench::print_ratio("1,000 workspaces (100 shown)", bench::Spread(times[2]), hundred, "us", 1.5);
  folders.clear();
  std::filesystem::remove_all(root);
  return 0;
}
