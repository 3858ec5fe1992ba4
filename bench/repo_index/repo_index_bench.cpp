// A workspace's repository index built from nothing, against parsing the
// same files alone. The tree is generated with a fixed seed: a few thousand
// Rust, TypeScript and TSX files of 2 to 20 KB in nested folders, beside
// folders the index skips (node_modules, target, .git) and files it does not
// read (JavaScript, Markdown, a Makefile). Side by side, medians of
// interleaved rounds with their spread:
//   (a) the scan: start on a fresh data folder until the index is "ready";
//   (b) the same work done plainly on one thread, on a fresh data folder:
//       every indexable file read, its revision taken, its symbols and
//       imports extracted and its rows written in batches of a transaction
//       each, bounded by count and age as the index writes them;
//   (c) for scale, bare tree-sitter parsing of the same files on one thread;
//   (d) a restart on the data folder (a) left, the tree unchanged, until
//       "ready" again.
// Goals: (a) at most 1.2 times (b); (d) at most 0.3 times (a). Parsing alone
// is not the reference: the index must also walk the syntax tree for its
// entries and store every file, which is most of its time and none of (c)'s.
//
// usage: repo_index_bench [rounds] [tree]
// With a tree, only (a) is timed, on that tree, for a figure by hand.

#include "../bench_figures.hpp"
#include "core/application_state.hpp"
#include "files/workspace/file_revision.hpp"
#include "repo_index/index_records.hpp"
#include "repo_index/index_registry.hpp"
#include "repo_index/index_storage.hpp"
#include "repo_index/index_write_batch.hpp"
#include "repo_index/repository_symbols.hpp"
#include "storage/opening/open_database.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <tree_sitter/api.h>

extern "C" {
const TSLanguage* tree_sitter_rust();
const TSLanguage* tree_sitter_typescript();
const TSLanguage* tree_sitter_tsx();
}

namespace {

using namespace brindlemoor;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int source_files = 3000;
constexpr std::string_view workspace_id = "bench";

// A small linear congruential generator: the same tree on every machine.
class Seeded {
 public:
  explicit Seeded(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next(std::uint64_t bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state_ >> 33) % bound;
  }

 private:
  std::uint64_t state_;
};

std::string rust_source(Seeded& random, std::size_t target) {
  std::string text = "use std::collections::HashMap;\nuse crate::model::{Item, Kind};\n\n";
  for (int n = 0; text.size() < target; ++n) {
    switch (random.next(4)) {
      case 0:
        text += fmt::format(
            "/// A record of the {0} store.\n#[derive(Debug, Clone)]\npub struct Record{0} {{\n    pub id: u64,\n"
            "    pub name: String,\n    pub values: Vec<u32>,\n}}\n\n",
            n);
        break;
      case 1:
        text += fmt::format(
            "impl Record{0} {{\n    pub fn total(&self) -> u64 {{\n        self.values.iter().map(|v| *v as u64).sum()\n"
            "    }}\n\n    fn label(&self, prefix: &str) -> String {{\n        format!(\"{{}}-{{}}\", prefix, self.name)\n"
            "    }}\n}}\n\n",
            n);
        break;
      case 2:
        text += fmt::format(
            "pub fn compute_{0}(input: &[i64], table: &mut HashMap<String, i64>) -> Option<i64> {{\n"
            "    let mut acc = 0i64;\n    for (i, value) in input.iter().enumerate() {{\n"
            "        match value % 3 {{\n            0 => acc += value * {1},\n            1 => acc -= i as i64,\n"
            "            _ => {{ table.insert(format!(\"k{{}}\", i), *value); }}\n        }}\n    }}\n"
            "    if acc > 0 {{ Some(acc) }} else {{ None }}\n}}\n\n",
            n, random.next(100));
        break;
      default:
        text += fmt::format(
            "pub enum State{0} {{\n    Idle,\n    Running {{ since: u64 }},\n    Done(Result<u32, String>),\n}}\n\n"
            "const LIMIT_{0}: usize = {1};\n\n",
            n, random.next(10'000));
    }
  }
  return text;
}

std::string typescript_source(Seeded& random, std::size_t target, bool tsx) {
  std::string text = "import { useState } from 'react';\nimport type { Item } from './model';\n\n";
  for (int n = 0; text.size() < target; ++n) {
    switch (random.next(tsx ? 4 : 3)) {
      case 0:
        text += fmt::format(
            "export interface Options{0} {{\n  name: string;\n  limit?: number;\n  tags: readonly string[];\n}}\n\n"
            "export type Mode{0} = 'fast' | 'slow' | {{ custom: number }};\n\n",
            n);
        break;
      case 1:
        text += fmt::format(
            "export class Service{0} {{\n  private readonly cache = new Map<string, Item>();\n\n"
            "  constructor(private options: Options{0}) {{}}\n\n  async load(id: string): Promise<Item | undefined> {{\n"
            "    if (this.cache.has(id)) return this.cache.get(id);\n    const value = await fetchItem(id, {1});\n"
            "    this.cache.set(id, value);\n    return value;\n  }}\n}}\n\n",
            n, random.next(1000));
        break;
      case 2:
        text += fmt::format(
            "function summarize{0}(items: Item[], limit = {1}): string {{\n  const parts: string[] = [];\n"
            "  for (const item of items.slice(0, limit)) {{\n    parts.push(`${{item.name}}:${{item.size ?? 0}}`);\n  }}\n"
            "  return parts.join(', ');\n}}\n\n",
            n, random.next(50));
        break;
      default:
        text += fmt::format(
            "export function Panel{0}({{ title, items }}: {{ title: string; items: Item[] }}) {{\n"
            "  const [open, setOpen] = useState(false);\n  return (\n    <section className=\"panel\">\n"
            "      <h2 onClick={{() => setOpen(!open)}}>{{title}}</h2>\n"
            "      {{open && <ul>{{items.map((item) => <li key={{item.id}}>{{item.name}}</li>)}}</ul>}}\n"
            "    </section>\n  );\n}}\n\n",
            n);
    }
  }
  return text;
}

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The tree, and the indexable files in it as both sides see them.
std::vector<fs::path> generate_tree(const fs::path& root) {
  Seeded random(82);
  std::vector<fs::path> sources;
  for (int i = 0; i < source_files; ++i) {
    const auto folder = root / fmt::format("pkg{}", i % 12) / fmt::format("mod{}", i % 37) /
                        (i % 5 == 0 ? fmt::format("deep{}/inner", i % 7) : std::string("src"));
    const std::size_t size = 2048 + random.next(18 * 1024);
    fs::path path;
    switch (i % 5) {
      case 0:
      case 1:
        path = folder / fmt::format("item_{}.rs", i);
        write_file(path, rust_source(random, size));
        break;
      case 2:
      case 3:
        path = folder / fmt::format("item_{}.ts", i);
        write_file(path, typescript_source(random, size, false));
        break;
      default:
        path = folder / fmt::format("view_{}.tsx", i);
        write_file(path, typescript_source(random, size, true));
    }
    sources.push_back(path);
  }
  // What both sides leave alone.
  for (int i = 0; i < 300; ++i) {
    write_file(root / "node_modules" / fmt::format("dep{}", i % 20) / fmt::format("index{}.ts", i),
               typescript_source(random, 4096, false));
    write_file(root / "target" / "debug" / fmt::format("build{}.rs", i), rust_source(random, 4096));
    write_file(root / ".git" / "objects" / fmt::format("{:02x}", i % 256) / fmt::format("obj{}", i), "blob");
    write_file(root / fmt::format("pkg{}", i % 12) / fmt::format("script{}.js", i), "export const a = 1;\n");
    write_file(root / fmt::format("pkg{}", i % 12) / fmt::format("NOTES{}.md", i), "# Notes\n");
  }
  write_file(root / "Makefile", "all:\n\tcargo build\n");
  return sources;
}

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool create_workspace(storage::DatabaseHandle& handle, const fs::path& root) {
  auto db = storage::lock_database(handle);
  if (!db) return false;
  return db->connection()
      .execute("INSERT INTO workspaces (id, path, name, branch, dirty_files, head_commit, is_git_repository, "
               "terminal_profiles_json, is_visible, last_opened_at) VALUES (?, ?, 'Bench', 'main', 0, '', 0, '[]', 1, "
               "'2026-01-01T00:00:00.000Z')",
               workspace_id, root.string())
      .has_value();
}

// One scan from start to "ready", on a fresh data folder or, `again`, on the
// one the last scan left (a restart on an unchanged tree); negative on failure.
double scan_once(const fs::path& root, const fs::path& data, std::int64_t& files_indexed, bool again = false) {
  if (!again) fs::remove_all(data);
  auto opened = storage::open_database(data);
  if (!opened || (!again && !create_workspace(*opened->database, root))) return -1;
  core::ApplicationState state;
  state.database = opened->database;
  state.repository_indexes = std::make_shared<repo_index::RepositoryIndexRegistry>();

  const auto start = Clock::now();
  if (!repo_index::start_repository_index(state, workspace_id)) return -1;
  // The status is read from the index itself: a poll's counts would hold the
  // database lock the scan writes under.
  const auto index = state.repository_indexes->indexes.at(std::string(workspace_id));
  for (;;) {
    const auto status = index->status();
    if (status == repo_index::RepositoryIndexStatus::ready) break;
    if (status == repo_index::RepositoryIndexStatus::error) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double elapsed = millis_since(start);
  auto polled = repo_index::poll_repository_index(state, workspace_id, 1);
  if (!polled) return -1;
  files_indexed = (*polled)["indexedFiles"].get<std::int64_t>();
  repo_index::shut_down_repository_indexes(*state.repository_indexes);
  return elapsed;
}

const TSLanguage* grammar_of(const fs::path& path) {
  if (path.extension() == ".rs") return tree_sitter_rust();
  if (path.extension() == ".ts") return tree_sitter_typescript();
  return tree_sitter_tsx();
}

std::string file_content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The index's work without the index: read, revision, extraction and store.
double plain_index_once(const fs::path& root, const std::vector<fs::path>& sources, const fs::path& data) {
  fs::remove_all(data);
  auto opened = storage::open_database(data);
  if (!opened || !create_workspace(*opened->database, root)) return -1;
  // The batch queues each file's event on a state of its own; only a failed
  // write's event says anything here.
  repo_index::RepositoryIndexState events(std::string(workspace_id), root);
  bool failed = false;
  const auto start = Clock::now();
  {
    repo_index::IndexWriteBatch batch(events, *opened->database);
    for (const auto& path : sources) {
      const std::string content = file_content(path);
      const std::string relative = fs::relative(path, root).generic_string();
      const auto language = repo_index::repository_index_language(relative);
      if (!language) return -1;
      auto entries = repo_index::extract_file_index(*language, content);
      batch.write({{relative, *language, std::move(entries.symbols), std::move(entries.imports)},
                   files::sha256_hex(content),
                   static_cast<std::int64_t>(content.size()),
                   "indexed",
                   std::nullopt});
      for (const auto& event : events.take_events(repo_index::max_queued_events)) {
        failed = failed || std::holds_alternative<repo_index::IndexErrorEvent>(event);
      }
    }
  }
  const double elapsed = millis_since(start);
  for (const auto& event : events.take_events(repo_index::max_queued_events)) {
    failed = failed || std::holds_alternative<repo_index::IndexErrorEvent>(event);
  }
  return failed ? -1 : elapsed;
}

double parse_once(const std::vector<fs::path>& sources) {
  const auto start = Clock::now();
  for (const auto& path : sources) {
    const std::string content = file_content(path);
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, grammar_of(path));
    TSTree* tree = ts_parser_parse_string(parser, nullptr, content.data(), static_cast<std::uint32_t>(content.size()));
    ts_tree_delete(tree);
    ts_parser_delete(parser);
  }
  return millis_since(start);
}

// (a) alone on a tree made elsewhere.
int scan_given_tree(const fs::path& root, const fs::path& folder, int rounds) {
  std::vector<double> scans;
  std::int64_t indexed = 0;
  for (int round = 0; round < rounds; ++round) {
    const double scanned = scan_once(root, folder / "data", indexed);
    if (scanned < 0) {
      std::fprintf(stderr, "the scan failed\n");
      return 1;
    }
    scans.push_back(scanned);
  }
  fs::remove_all(folder);
  std::printf("repository index of %s, %lld files indexed (%d rounds)\n", root.c_str(),
              static_cast<long long>(indexed), rounds);
  bench::print_figure("(a) scan from start to ready", bench::Spread(scans), "ms", "(no goal: a tree given by hand)");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const auto folder = bench::disk_folder("repo_index");
  if (argc > 2) return scan_given_tree(fs::absolute(argv[2]), folder, rounds);
  const auto root = folder / "workspace";
  const auto sources = generate_tree(root);
  std::uintmax_t bytes = 0;
  for (const auto& path : sources) bytes += fs::file_size(path);

  std::vector<double> scans;
  std::vector<double> restarts;
  std::vector<double> plain;
  std::vector<double> parses;
  for (int round = 0; round < rounds; ++round) {
    std::int64_t indexed = 0;
    const double scanned = scan_once(root, folder / "data", indexed);
    if (scanned < 0 || indexed != static_cast<std::int64_t>(sources.size())) {
      std::fprintf(stderr, "the scan failed or indexed %lld of %zu files\n", static_cast<long long>(indexed),
                   sources.size());
      return 1;
    }
    scans.push_back(scanned);
    const double restarted = scan_once(root, folder / "data", indexed, true);
    if (restarted < 0 || indexed != static_cast<std::int64_t>(sources.size())) {
      std::fprintf(stderr, "the restart failed or kept %lld of %zu files\n", static_cast<long long>(indexed),
                   sources.size());
      return 1;
    }
    restarts.push_back(restarted);
    const double done = plain_index_once(root, sources, folder / "plain-data");
    if (done < 0) {
      std::fprintf(stderr, "the plain indexing failed\n");
      return 1;
    }
    plain.push_back(done);
    parses.push_back(parse_once(sources));
  }
  fs::remove_all(folder);

  std::printf("repository index of %zu source files, %.1f MB (%d rounds)\n", sources.size(),
              static_cast<double>(bytes) / 1e6, rounds);
  const bench::Spread reference(plain);
  bench::print_figure("(b) read, extract and store, one thread", reference, "ms", "(the reference)");
  bench::print_figure("(c) read, parse and free, one thread", bench::Spread(parses), "ms", "(for scale)");
  const bench::Spread scan(scans);
  bench::print_ratio("(a) scan from start to ready", scan, reference, "ms", 1.2);
  // Unchanged files are only read and hashed again, never parsed or written.
  bench::print_ratio("(d) restart on the unchanged tree", bench::Spread(restarts), scan, "ms", 0.3);
  return 0;
}
