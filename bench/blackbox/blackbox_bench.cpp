// A year of history: 200,000 black-box events beside 10,000 tasks with their
// runs and run events. Measures the timeline's text searches and its run and
// task filters, alone and with a text (goal: 50 ms each, total included),
// and the storage diagnostics (goal: 50 ms) beside the scan of every event
// that they used to be, an older build's database opened and its events
// indexed after the start in batches, then the database's bytes before and
// after removing 80% of the tasks and, by the retention clean-up, 91% of the
// black box, and after the freed pages are given back: in steps in a
// database of this build, by a full vacuum in one of an older build. While
// the fill, the clean-up and the vacuum run, a command takes the lock every
// 10 ms: its longest wait is shown. Medians of interleaved rounds with their
// spread. Data folders lie on the disk of the build.
//
// usage: blackbox_bench [rounds] [run events per task, 200 by default: 2 million]
//                       [black-box events, 200,000 by default]
// The default needs some 3 GB of free disk beside the build.

#include "../bench_figures.hpp"
#include "blackbox/blackbox_storage.hpp"
#include "blackbox/blackbox_timeline.hpp"
#include "storage/blackbox_search/blackbox_indexes.hpp"
#include "storage/blackbox_search/blackbox_search_filler.hpp"
#include "storage/engine/query_value.hpp"
#include "storage/opening/open_database.hpp"
#include "storage/space_and_recovery/free_pages.hpp"
#include "storage/tables/runtime_meta.hpp"
#include "support/text/time_text.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace {

using namespace brindlemoor;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

int event_count = 200'000;
constexpr int task_count = 10'000;
constexpr int workspace_count = 20;
constexpr int days_of_history = 365;

// The data folders' root, removed however the benchmark ends: the data of
// a year takes gigabytes.
fs::path data_root;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "blackbox_bench: %s failed\n", what);
  std::error_code ignored;
  fs::remove_all(data_root, ignored);
  std::exit(1);
}

template <class T>
void check(const storage::StorageResult<T>& result, const char* what) {
  if (!result) std::fprintf(stderr, "%s\n", result.error().detail.c_str());
  check(result.has_value(), what);
}

std::string uuid_of(int kind, int i) {
  return fmt::format("{:08x}-{:04x}-4000-8000-{:012x}", i * 2654435761U, kind, i);
}

// Day `day` of the year of history at a time of day from `i`.
std::string time_of(int day, int i) {
  using namespace std::chrono;
  const sys_time<milliseconds> at =
      sys_days{year{2025} / January / 1} + days{day} + seconds{(i * 7919) % 86'400} + milliseconds{i % 1000};
  return support::rfc3339_utc_millis(at);
}

struct EventKind {
  const char* type;
  const char* summary;
};

constexpr EventKind kinds[] = {
    {"agent.run.started", "Agent run started"},
    {"agent.tool.completed", "Edited src/lib/parser.rs"},
    {"agent.run.completed", "Agent run completed"},
    {"filesystem.changed", "Agent produced file changes"},
    {"agent.run.needs-input", "Agent needs input"},
    {"task.created", "Agent task created"},
    {"team.work-item.started", "Agent swarm work item started"},
    {"agent.tool.failed", "Ran cargo test"},
};

void generate(storage::DatabaseHandle& handle, int run_events_per_task) {
  auto db = storage::lock_database(handle);
  check(db, "lock");
  auto& c = db->connection();
  check(c.execute_batch("BEGIN"), "begin");
  for (int w = 0; w < workspace_count; ++w) {
    check(c.execute("INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) VALUES (?, ?, ?, "
                    "'main', 'abc', '2025-01-01T00:00:00.000Z')",
                    uuid_of(1, w), fmt::format("/home/user/src/project-{}", w), fmt::format("project-{}", w)),
          "workspace");
  }
  const std::string output_text(160, 'o');
  for (int t = 0; t < task_count; ++t) {
    const std::string task = uuid_of(2, t);
    const std::string run = uuid_of(3, t);
    const std::string at = time_of(t * days_of_history / task_count, t);
    check(c.execute("INSERT INTO tasks (id, workspace_id, prompt, status, created_at, updated_at) VALUES (?, ?, ?, "
                    "'completed', ?, ?)",
                    task, uuid_of(1, t % workspace_count),
                    fmt::format("Fix the failing parser test number {} and explain the change", t), at, at),
          "task");
    check(c.execute("INSERT INTO agent_runs (id, task_id, agent, status, started_at) VALUES (?, ?, 'codex', "
                    "'completed', ?)",
                    run, task, at),
          "run");
    for (int e = 0; e < run_events_per_task; ++e) {
      check(c.execute("INSERT INTO agent_run_events (id, run_id, sequence, occurred_at, kind, role, text) VALUES "
                      "(?, ?, ?, ?, 'assistant-message', 'assistant', ?)",
                      uuid_of(4, t * run_events_per_task + e), run, e + 1, at, output_text),
            "run event");
    }
  }
  for (int i = 0; i < event_count; ++i) {
    const int t = i % task_count;
    const EventKind& kind = kinds[i % std::size(kinds)];
    std::string payload =
        fmt::format(R"({{"runId":"{}","status":"running","taskId":"{}")", uuid_of(3, t), uuid_of(2, t));
    if (i % 8 == 5) payload += fmt::format(R"(,"prompt":"Fix the failing parser test number {} and explain")", t);
    if (i % 8 == 3) payload += R"(,"files":["src/lib/parser.rs","src/été/schéma.rs"])";
    payload += "}";
    check(c.execute("INSERT INTO events (id, workspace_id, sequence, occurred_at, type, source, summary, payload_json) "
                    "VALUES (?, ?, ?, ?, ?, 'orchestrator', ?, ?)",
                    uuid_of(5, i), uuid_of(1, i % workspace_count), i + 1,
                    time_of(static_cast<int>(static_cast<long long>(i) * days_of_history / event_count), i), kind.type,
                    kind.summary, payload),
          "event");
  }
  check(c.execute_batch("COMMIT; PRAGMA wal_checkpoint(TRUNCATE);"), "commit");
}

double millis_of(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The search as it read the table before: every event's text lower-cased
// and searched, for the page and for the count.
void scan_search(storage::DatabaseHandle& handle, const std::string& lowered) {
  auto db = storage::lock_database(handle);
  const std::string where =
      "WHERE instr(unicode_lower(summary || ' ' || type || ' ' || source || ' ' || payload_json), ?) > 0";
  auto page = db->connection().prepare(fmt::format("SELECT id FROM events {} ORDER BY sequence DESC LIMIT 121", where));
  check(page && page->bind(1, lowered), "scan page");
  check(page->texts(), "scan page rows");
  check(storage::query_int64(db->connection(), fmt::format("SELECT COUNT(*) FROM events {}", where), lowered),
        "scan count");
}

// The diagnostics as they read the table before: the totals, the eligible
// totals and the usage groups, each one pass over every event.
void scan_diagnostics(storage::DatabaseHandle& handle, const std::string& cutoff) {
  auto db = storage::lock_database(handle);
  const std::string columns =
      fmt::format("COUNT(*),COALESCE(SUM({}),0),MIN(occurred_at),MAX(occurred_at)", blackbox::event_size_expression);
  for (const std::string& sql :
       {fmt::format("SELECT {} FROM events", columns),
        fmt::format("SELECT {} FROM events WHERE occurred_at < ?", columns),
        fmt::format("SELECT workspace_id,{} FROM events GROUP BY workspace_id ORDER BY COUNT(*) DESC", columns)}) {
    auto rows = db->connection().prepare(sql);
    check(rows, "scan diagnostics");
    if (sql.find('?') != std::string::npos) check(rows->bind(1, cutoff), "bind");
    while (rows->step().value_or(false)) {
    }
  }
}

std::uintmax_t bytes_of(const fs::path& folder) {
  std::uintmax_t total = 0;
  for (const char* suffix : {"", "-wal"}) {
    std::error_code missing;
    const auto size = fs::file_size(folder / (std::string(storage::database_file_name) + suffix), missing);
    if (!missing) total += size;
  }
  return total;
}

double megabytes(std::uintmax_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// What a command meanwhile waits for the lock: taken every 10 ms, as a
// snapshot or a search would, while `work` runs; the waits in ms.
std::vector<double> lock_waits_during(storage::DatabaseHandle& handle, const std::function<void()>& work) {
  std::vector<double> waits;
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::thread command([&] {
    std::unique_lock lock(mutex);
    while (!done) {
      lock.unlock();
      waits.push_back(millis_of([&] { check(storage::lock_database(handle), "lock"); }));
      lock.lock();
      done_changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; });
    }
  });
  work();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  done_changed.notify_all();
  command.join();
  return waits;
}

// 80% of the tasks (their runs and run events with them).
void remove_tasks(storage::DatabaseHandle& handle) {
  auto db = storage::lock_database(handle);
  check(db->connection().execute_batch("PRAGMA foreign_keys = ON; DELETE FROM tasks WHERE rowid % 5 <> 0;"), "removal");
}

// The retention period that makes the clean-up take the 91% oldest black-box events.
std::int64_t days_keeping_the_newest() {
  using namespace std::chrono;
  const auto newest_kept = sys_days{year{2025} / January / 1} + days{days_of_history * 91 / 100};
  return duration_cast<days>(system_clock::now() - newest_kept).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const int run_events_per_task = argc > 2 ? std::atoi(argv[2]) : 200;
  if (argc > 3) event_count = std::atoi(argv[3]);
  data_root = bench::disk_folder("blackbox");
  const auto root = data_root;
  const auto folder = root / "data";
  const auto older_folder = root / "older";
  auto opened = storage::open_database(folder);
  check(opened, "open");
  auto& handle = *opened->database;
  const double generated = millis_of([&] { generate(handle, run_events_per_task); });
  std::printf("black box with %d events beside %d tasks of %d run events each (generated in %.1f s)\n", event_count,
              task_count, run_events_per_task, generated / 1000);
  check(storage::write_runtime_meta(handle, storage::meta_keys::runtime_preferences,
                                    R"({"blackbox":{"retentionDays":120}})"),
        "settings");

  struct Search {
    std::string label;
    std::string query;
    std::optional<std::string> workspace;
    std::optional<std::string> run = std::nullopt;
    std::optional<std::string> task = std::nullopt;
  };
  const std::vector<Search> searches{
      {"search \"needs input\" (1 in 8)", "Needs Input", std::nullopt},
      {"search \"agent run\" (3 in 8)", "AGENT RUN", std::nullopt},
      {"search a run id (20 events)", uuid_of(3, 4321).substr(0, 13), std::nullopt},
      {"search \"schéma\" (1 in 8, non-ASCII)", "SCHÉMA", std::nullopt},
      {"search \"parser\" in a workspace", "parser", uuid_of(1, 7)},
      {"search \"zz\" (two characters, none)", "zz", std::nullopt},
      {"search \"é\" (one character, 1 in 8)", "É", std::nullopt},
      {"search \"7\" (one character, most)", "7", std::nullopt},
      {"search \"ru\" (two characters) in a workspace", "ru", uuid_of(1, 7)},
      {"a run's events", "", std::nullopt, uuid_of(3, 4321)},
      {"a run's events, search \"agent run\"", "AGENT RUN", std::nullopt, uuid_of(3, 4321)},
      {"a run's events, search \"é\", in its workspace", "É", uuid_of(1, 4321 % workspace_count), uuid_of(3, 4321)},
      {"a task's events", "", std::nullopt, std::nullopt, uuid_of(2, 1234)},
      {"a task's events, search \"needs input\"", "Needs Input", std::nullopt, std::nullopt, uuid_of(2, 1234)},
  };
  std::vector<std::vector<double>> search_times(searches.size());
  std::vector<double> first_page, diagnostics, scan_common, scan_diag;
  const std::string cutoff = blackbox::blackbox_retention_cutoff(120);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < searches.size(); ++i) {
      blackbox::PhaseTenBlackboxTimelineRequest request;
      request.query = searches[i].query;
      request.workspace_id = searches[i].workspace;
      request.run_id = searches[i].run;
      request.task_id = searches[i].task;
      search_times[i].push_back(
          millis_of([&] { check(blackbox::list_blackbox_timeline(handle, request).has_value(), "search"); }));
    }
    first_page.push_back(millis_of([&] {
      check(blackbox::list_blackbox_timeline(handle, blackbox::PhaseTenBlackboxTimelineRequest{}).has_value(), "page");
    }));
    diagnostics.push_back(
        millis_of([&] { check(blackbox::load_blackbox_storage_diagnostics(handle), "diagnostics"); }));
    if (round < 5) {
      scan_common.push_back(millis_of([&] { scan_search(handle, "agent run"); }));
      scan_diag.push_back(millis_of([&] { scan_diagnostics(handle, cutoff); }));
    }
  }
  std::printf("timeline and diagnostics, called directly (%d rounds; the scans 5)\n", rounds);
  for (std::size_t i = 0; i < searches.size(); ++i) {
    bench::print_goal(searches[i].label, bench::Spread(search_times[i]), "ms", 50);
  }
  bench::print_goal("first page, no filter", bench::Spread(first_page), "ms", 50);
  bench::print_figure("before: the scan of \"agent run\"", bench::Spread(scan_common), "ms", "(reference)");
  bench::print_goal("storage diagnostics (retention 120 days)", bench::Spread(diagnostics), "ms", 50);
  bench::print_figure("before: the diagnostics' three scans", bench::Spread(scan_diag), "ms", "(reference)");

  // An older build's database: the same rows, vacuumed in full without
  // incremental vacuum.
  opened->database.reset();
  fs::create_directories(older_folder);
  fs::copy_file(folder / storage::database_file_name, older_folder / storage::database_file_name);
  {
    auto older = storage::Connection::open(older_folder / storage::database_file_name);
    check(older, "open older");
    check((*older)->execute_batch(
              "DROP TRIGGER events_recorded; DROP TRIGGER events_removed; DROP TRIGGER events_text_changed; DROP "
              "TRIGGER events_usage_changed; DROP TABLE events_search; DROP TABLE events_search_short; DROP TABLE "
              "events_search_fill; DROP TABLE events_usage; DROP INDEX "
              "events_workspace_occurred_idx; PRAGMA auto_vacuum = NONE; VACUUM; PRAGMA journal_mode = WAL;"),
          "make older");
  }
  // Its first start under this build counts its events; their text is
  // indexed afterwards, in the batches of the running program, a search
  // reading every event until then.
  const double first_start = millis_of([&] { check(storage::open_database(older_folder), "first start"); });
  std::printf("  %-44s %10.1f ms  (once, when an older build's database is first opened)\n",
              "first start, counting 200,000 events", first_start);
  {
    auto older = storage::open_database(older_folder);
    check(older, "open older");
    auto& db = *older->database;
    blackbox::PhaseTenBlackboxTimelineRequest request;
    request.query = "zz";
    const double unindexed =
        millis_of([&] { check(blackbox::list_blackbox_timeline(db, request).has_value(), "unindexed search"); });
    // The program's filler, its batches of about 20 ms each; meanwhile a
    // command takes the lock every 10 ms and searches "zz" every tenth time.
    std::vector<double> waits, searches_meanwhile;
    const auto filled_in = millis_of([&] {
      const auto shared = older->database;
      storage::BlackboxSearchFiller filler(shared, Clock::duration::zero(), std::chrono::milliseconds(20));
      waits = lock_waits_during(db, [&] {
        for (int probe = 0;; ++probe) {
          {
            auto locked = storage::lock_database(db);
            check(locked, "lock");
            auto indexed = storage::blackbox_search_indexed(locked->connection());
            check(indexed, "indexed");
            if (*indexed) break;
          }
          if (probe % 10 == 0) {
            searches_meanwhile.push_back(millis_of(
                [&] { check(blackbox::list_blackbox_timeline(db, request).has_value(), "search meanwhile"); }));
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the pace of a user's commands
        }
      });
      filler.stop();
    });
    blackbox::PhaseTenBlackboxTimelineRequest common;
    common.query = "AGENT RUN";
    const double after_fill =
        millis_of([&] { check(blackbox::list_blackbox_timeline(db, common).has_value(), "indexed search"); });
    const bench::Spread waited(waits);
    const bench::Spread searched(searches_meanwhile);
    std::printf("  %-44s %10.1f s   (a command meanwhile waited for the lock: median %.1f ms, at most %.1f ms)\n",
                "indexing them after the start", filled_in / 1000, waited.median, waited.high);
    std::printf("  %-44s %10.1f ms  (the search \"zz\" before the fill, reading every event)\n",
                "a search before the fill", unindexed);
    std::printf("  %-44s %10.1f ms  (the search \"zz\" during the fill: median; at most %.1f ms)\n",
                "a search during the fill", searched.median, searched.high);
    std::printf("  %-44s %10.1f ms  (the search \"agent run\", once)\n", "a search after the fill", after_fill);
  }
  std::printf("database bytes after removing 80%% of the tasks and 91%% of the black box\n");
  for (const auto& [label, path] :
       {std::pair{"this build's (incremental)", folder}, std::pair{"an older build's", older_folder}}) {
    auto reopened = storage::open_database(path);
    check(reopened, "reopen");
    auto& db = *reopened->database;
    const auto before = bytes_of(path);
    check(
        storage::write_runtime_meta(db, storage::meta_keys::runtime_preferences,
                                    fmt::format(R"({{"blackbox":{{"retentionDays":{}}}}})", days_keeping_the_newest())),
        "settings");
    double cleanup = 0;
    std::int64_t cleaned = 0;
    const double removal = millis_of([&] {
      remove_tasks(db);
      const auto cleanup_waits = lock_waits_during(db, [&] {
        cleanup = millis_of([&] {
          auto done = blackbox::cleanup_blackbox_history(db);
          check(done, "clean-up");
          cleaned = done->deleted_events;
        });
      });
      std::printf("  %-28s clean-up of %lld events: %.1f s, a command meanwhile waited at most %.1f ms\n", label,
                  static_cast<long long>(cleaned), cleanup / 1000, bench::Spread(cleanup_waits).high);
      auto locked = storage::lock_database(db);
      check(locked && locked->connection().execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
    });
    const auto removed = bytes_of(path);
    storage::ReclaimOutcome outcome;
    std::vector<double> reclaim_waits;
    const double reclaim = millis_of([&] {
      reclaim_waits = lock_waits_during(db, [&] {
        auto done = storage::reclaim_free_pages(db, storage::ReclaimPolicy{.idle_before_full = {}});
        check(done, "reclaim");
        outcome = *done;
      });
    });
    std::printf("  %-28s %8.1f MB, after removal (%.1f s) %8.1f MB, after %s vacuum (%.1f s) %8.1f MB\n", label,
                megabytes(before), removal / 1000, megabytes(removed),
                outcome.way == storage::ReclaimWay::full ? "a full" : "the stepped", reclaim / 1000,
                megabytes(bytes_of(path)));
    std::printf("  %-28s during the vacuum a command waited at most %.1f ms\n", label,
                bench::Spread(reclaim_waits).high);
  }
  fs::remove_all(root);
  return 0;
}
