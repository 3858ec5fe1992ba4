// A year of history: 200,000 black-box events (2 million with the third
// argument) beside 10,000 tasks with their runs and run events. Measures the
// timeline's text searches and its run and task filters, alone and with a
// text (goal: 50 ms each, total included), and the storage diagnostics
// (goal: 50 ms) beside the scan of every event that they used to be; an
// older build's database opened (goal: within a second) and its events
// indexed after the start in batches, for at most a minute, searched
// meanwhile (goal: 100 ms); then the database's bytes before and after
// removing 80% of the tasks and, by the retention clean-up, the events older
// than 90 days, and after the freed pages are given back: in steps in a
// database of this build, by a full vacuum in one of an older build. While
// the fill runs a command takes the lock every 10 ms, while the clean-up and
// the vacuum run the newest events are read every 100 ms, as a snapshot
// would (goal: 100 ms at most): the longest wait is shown. Medians of
// interleaved rounds with their spread. Data folders lie on the disk of the
// build; the rows are generated straight into the tables, a statement per
// table, the search indexes built over them at once.
//
// usage: blackbox_bench [rounds] [run events per task, 200 by default: 2 million]
//                       [black-box events, 200,000 by default]
// The default needs some 3 GB of free disk beside the build, 2 million
// black-box events some 15 GB and about half an hour.

#include "../bench_figures.hpp"
#include "blackbox/blackbox_storage.hpp"
#include "blackbox/blackbox_timeline.hpp"
#include "storage/blackbox_search/blackbox_indexes.hpp"
#include "storage/blackbox_search/blackbox_named_ids.hpp"
#include "storage/blackbox_search/blackbox_search_filler.hpp"
#include "storage/blackbox_search/blackbox_usage.hpp"
#include "storage/blackbox_search/search_parts.hpp"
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
#include <limits>
#include <mutex>
#include <optional>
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

// The SQL of uuid_of(kind, i) for an integer expression `i`.
std::string uuid_sql(int kind, std::string_view i) {
  return fmt::format("printf('%08x-%04x-4000-8000-%012x', (({1}) * 2654435761) & 4294967295, {0}, {1})", kind, i);
}

// The SQL of a time of day `day` of the year of history, as time_of gives it.
std::string time_sql(std::string_view day, std::string_view i) {
  return fmt::format(
      "strftime('%Y-%m-%dT%H:%M:%S', '2025-01-01', '+' || ({0}) || ' days', '+' || (({1}) * 7919 % 86400) || "
      "' seconds') || printf('.%03dZ', ({1}) % 1000)",
      day, i);
}

// The kinds of event the log holds, one in eight each.
constexpr std::string_view kinds_sql =
    "kinds(k, type, summary) AS (VALUES (0, 'agent.run.started', 'Agent run started'), (1, 'agent.tool.completed', "
    "'Edited src/lib/parser.rs'), (2, 'agent.run.completed', 'Agent run completed'), (3, 'filesystem.changed', "
    "'Agent produced file changes'), (4, 'agent.run.needs-input', 'Agent needs input'), (5, 'task.created', 'Agent "
    "task created'), (6, 'team.work-item.started', 'Agent swarm work item started'), (7, 'agent.tool.failed', 'Ran "
    "cargo test'))";

// What a search index gathers in memory before it writes: the default, and
// what the bulk build of the benchmark's data takes.
constexpr std::int64_t default_hash_bytes = 1024 * 1024;
constexpr std::int64_t bulk_hash_bytes = 512 * 1024 * 1024;

// Sets what each search part's indexes gather in memory before they write.
void set_hash_bytes(storage::Connection& c, std::int64_t bytes) {
  auto parts = storage::live_search_parts(c);
  check(parts, "parts");
  for (const auto& part : *parts) {
    for (std::string_view base : {storage::events_search_table, storage::events_short_search_table}) {
      const std::string table = storage::search_part_table(base, part.id);
      check(c.execute(fmt::format("INSERT INTO {0} ({0}, rank) VALUES ('hashsize', ?)", table), bytes), "hash size");
    }
  }
}

// The numbers 0 to count - 1.
std::string numbers_sql(std::int64_t count) {
  return fmt::format("n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {})", count - 1);
}

// The rows straight into the tables, each table by one statement over a
// series of numbers, in one transaction: a year takes minutes, not hours.
// Without the black box's indexes, as an older build wrote them; `indexed`
// then builds them over every event at once, as this build keeps them.
void generate(storage::DatabaseHandle& handle, int run_events_per_task, bool indexed) {
  auto db = storage::lock_database(handle);
  check(db, "lock");
  auto& c = db->connection();
  const auto started = Clock::now();
  check(c.execute_batch("PRAGMA cache_size = -262144; BEGIN"), "begin");
  check(storage::drop_blackbox_indexes(c), "drop indexes");
  check(storage::drop_blackbox_named_ids(c), "drop names");
  auto task_time = [](std::string_view t) {
    return time_sql(fmt::format("({}) * {} / {}", t, days_of_history, task_count), t);
  };
  const std::string statements[] = {
      fmt::format("WITH RECURSIVE {} INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) "
                  "SELECT {}, '/home/user/src/project-' || i, 'project-' || i, 'main', 'abc', "
                  "'2025-01-01T00:00:00.000Z' FROM n",
                  numbers_sql(workspace_count), uuid_sql(1, "i")),
      fmt::format("WITH RECURSIVE {} INSERT INTO tasks (id, workspace_id, prompt, status, created_at, updated_at) "
                  "SELECT {}, {}, 'Fix the failing parser test number ' || t || ' and explain the change', "
                  "'completed', at, at FROM (SELECT i AS t, {} AS at FROM n)",
                  numbers_sql(task_count), uuid_sql(2, "t"), uuid_sql(1, fmt::format("t % {}", workspace_count)),
                  task_time("i")),
      fmt::format("WITH RECURSIVE {} INSERT INTO agent_runs (id, task_id, agent, status, started_at) SELECT {}, {}, "
                  "'codex', 'completed', at FROM (SELECT i AS t, {} AS at FROM n)",
                  numbers_sql(task_count), uuid_sql(3, "t"), uuid_sql(2, "t"), task_time("i")),
      fmt::format("WITH RECURSIVE {0} INSERT INTO agent_run_events (id, run_id, sequence, occurred_at, kind, role, "
                  "text) SELECT {1}, {2}, i % {3} + 1, {4}, 'assistant-message', 'assistant', '{5}' FROM (SELECT i, "
                  "i / {3} AS t FROM n)",
                  numbers_sql(static_cast<std::int64_t>(task_count) * run_events_per_task), uuid_sql(4, "i"),
                  uuid_sql(3, "t"), std::max(run_events_per_task, 1), task_time("t"), std::string(160, 'o')),
      fmt::format(
          "WITH RECURSIVE {0}, {1} INSERT INTO events (id, workspace_id, sequence, occurred_at, type, source, summary, "
          "payload_json) SELECT {2}, {3}, i + 1, {4}, kinds.type, 'orchestrator', kinds.summary, "
          "printf('{{\"runId\":\"%s\",\"status\":\"running\",\"taskId\":\"%s\"', {5}, {6}) || CASE i % 8 WHEN 5 THEN "
          "printf(',\"prompt\":\"Fix the failing parser test number %d and explain\"', i % {7}) WHEN 3 THEN "
          "',\"files\":[\"src/lib/parser.rs\",\"src/été/schéma.rs\"]' ELSE '' END || '}}' FROM n JOIN kinds ON "
          "kinds.k = i % 8",
          numbers_sql(event_count), kinds_sql, uuid_sql(5, "i"), uuid_sql(1, fmt::format("i % {}", workspace_count)),
          time_sql(fmt::format("i * {} / {}", days_of_history, event_count), "i"),
          uuid_sql(3, fmt::format("i % {}", task_count)), uuid_sql(2, fmt::format("i % {}", task_count)), task_count),
  };
  for (const auto& sql : statements) check(c.execute_batch(sql), "generate");
  if (indexed) {
    check(storage::ensure_blackbox_indexes(c), "indexes");
    check(storage::ensure_blackbox_named_ids(c), "names");
  }
  check(c.execute_batch("COMMIT"), "commit");
  if (indexed) {
    // Both indexes built at once, each gathering far more in memory before
    // it writes a segment than the program's short batches need.
    set_hash_bytes(c, bulk_hash_bytes);
    const auto indexing = Clock::now();
    check(storage::fill_blackbox_usage(c, std::numeric_limits<std::int64_t>::max()), "count");
    check(storage::fill_blackbox_search(c, std::numeric_limits<std::int64_t>::max()), "index text");
    std::printf("  (rows written in %.1f s, their text indexed in %.1f s)\n",
                std::chrono::duration<double>(indexing - started).count(),
                std::chrono::duration<double>(Clock::now() - indexing).count());
    check(storage::fill_blackbox_named_ids(c, std::numeric_limits<std::int64_t>::max()), "index names");
    set_hash_bytes(c, default_hash_bytes);
  }
  check(c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA cache_size = -2000"), "checkpoint");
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
std::vector<double> lock_waits_during(storage::DatabaseHandle& handle, const std::function<void()>& work,
                                      std::chrono::milliseconds period = std::chrono::milliseconds(10),
                                      const std::function<void()>& command = {}) {
  std::vector<double> waits;
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::thread asking([&] {
    std::unique_lock lock(mutex);
    while (!done) {
      lock.unlock();
      waits.push_back(millis_of([&] {
        if (command) {
          command();
        } else {
          check(storage::lock_database(handle), "lock");
        }
      }));
      lock.lock();
      done_changed.wait_for(lock, period, [&] { return done; });
    }
  });
  work();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  done_changed.notify_all();
  asking.join();
  return waits;
}

// 80% of the tasks (their runs and run events with them).
void remove_tasks(storage::DatabaseHandle& handle) {
  auto db = storage::lock_database(handle);
  check(db->connection().execute_batch("PRAGMA foreign_keys = ON; DELETE FROM tasks WHERE rowid % 5 <> 0;"), "removal");
}

// The retention period of 90 days before the newest events: the clean-up
// takes the three quarters of the year before them.
constexpr int days_kept = 90;
// How long the benchmark watches the fill of an older build's database.
constexpr auto fill_watched = std::chrono::seconds(60);
// A snapshot's read of the newest events, asked this often meanwhile, and
// the longest it may take.
constexpr auto snapshot_period = std::chrono::milliseconds(100);
constexpr double longest_read = 100;
std::int64_t days_keeping_the_newest() {
  using namespace std::chrono;
  const auto newest_kept = sys_days{year{2025} / January / 1} + days{days_of_history - days_kept};
  return duration_cast<days>(system_clock::now() - newest_kept).count();
}

// What the snapshot asks of the black box: its newest events.
void read_newest_events(storage::DatabaseHandle& handle) {
  blackbox::PhaseTenBlackboxTimelineRequest newest;
  newest.limit = 50;
  check(blackbox::list_blackbox_timeline(handle, newest).has_value(), "newest events");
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
  const double generated = millis_of([&] { generate(handle, run_events_per_task, true); });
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
      {"search \"é\" (one character) in a workspace", "É", uuid_of(1, 7)},
      {"search \"7\" (one character, most) in a workspace", "7", uuid_of(1, 7)},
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

  // An older build's database: the same rows, without the black box's
  // indexes and without incremental vacuum.
  opened->database.reset();
  const double generated_older = millis_of([&] {
    fs::create_directories(older_folder);
    {
      auto older = storage::Connection::open(older_folder / storage::database_file_name);
      check(older, "create older");
      check((*older)->execute_batch("PRAGMA auto_vacuum = NONE; PRAGMA journal_mode = WAL; CREATE TABLE older (x)"),
            "older mode");
    }
    auto older = storage::open_database(older_folder);
    check(older, "open older");
    generate(*older->database, run_events_per_task, false);
  });
  std::printf("  %-44s %10.1f s\n", "an older build's database generated in", generated_older / 1000);
  // Its first start under this build makes the counts, the times and the
  // search indexes empty; the events are counted and their text indexed
  // afterwards, in the batches of the running program.
  const double first_start = millis_of([&] { check(storage::open_database(older_folder), "first start"); });
  std::printf("  %-44s %10.1f ms  (once, when an older build's database is first opened; goal: at most 1000 ms) %s\n",
              fmt::format("first start, {} events", event_count).c_str(), first_start,
              first_start <= 1000 ? "met" : "NOT MET");
  {
    auto older = storage::open_database(older_folder);
    check(older, "open older");
    auto& db = *older->database;
    blackbox::PhaseTenBlackboxTimelineRequest request;
    request.query = "zz";
    const double unindexed =
        millis_of([&] { check(blackbox::list_blackbox_timeline(db, request).has_value(), "unindexed search"); });
    // The program's filler, its batches of about 20 ms each; meanwhile a
    // command takes the lock every 10 ms and searches "zz" or "needs input"
    // every tenth time. A fill of millions of events takes longer than a
    // benchmark may: it is stopped after `fill_watched`.
    blackbox::PhaseTenBlackboxTimelineRequest longer;
    longer.query = "Needs Input";
    std::vector<double> waits, searches_meanwhile;
    std::int64_t waiting_below = 0;
    std::optional<double> counted_in;
    const auto fill_started = Clock::now();
    const auto filled_in = millis_of([&] {
      const auto shared = older->database;
      const auto watch_until = Clock::now() + fill_watched;
      storage::BlackboxSearchFiller filler(shared, Clock::duration::zero(), std::chrono::milliseconds(20));
      waits = lock_waits_during(db, [&] {
        for (int probe = 0; Clock::now() < watch_until; ++probe) {
          {
            auto locked = storage::lock_database(db);
            check(locked, "lock");
            if (!counted_in) {
              auto uncounted = storage::blackbox_usage_waiting_below(locked->connection());
              check(uncounted, "counted");
              if (!*uncounted) counted_in = std::chrono::duration<double>(Clock::now() - fill_started).count();
            }
            auto below = storage::blackbox_search_waiting_below(locked->connection());
            check(below, "indexed");
            if (!*below) break;
            waiting_below = **below;
          }
          if (probe % 10 == 0) {
            const auto& asked = probe % 20 == 0 ? request : longer;
            searches_meanwhile.push_back(
                millis_of([&] { check(blackbox::list_blackbox_timeline(db, asked).has_value(), "search meanwhile"); }));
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
    const std::int64_t indexed = waiting_below == 0 ? event_count : event_count + 1 - waiting_below;
    if (counted_in) std::printf("  %-44s %10.1f s\n", "counting them after the start", *counted_in);
    std::printf(
        "  %-44s %10.1f s   (%lld of %d events, counted first; a command meanwhile waited for the lock: median "
        "%.1f ms, at most %.1f ms)\n",
        "indexing them after the start", filled_in / 1000, static_cast<long long>(indexed), event_count, waited.median,
        waited.high);
    std::printf("  %-44s %10.1f ms  (the search \"zz\" before the fill, reading every event)\n",
                "a search before the fill", unindexed);
    bench::print_goal("a search during the fill (\"zz\", \"needs input\")", searched, "ms", 100);
    std::printf("  %-44s %10.1f ms  (the search \"agent run\", once)\n",
                waiting_below == 0 ? "a search after the fill" : "a search after the fill was stopped", after_fill);
  }
  std::printf(
      "database bytes after removing 80%% of the tasks and the black box's events older than %d days, while "
      "the newest events are read every 100 ms\n",
      days_kept);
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
      const bench::Spread cleanup_reads(lock_waits_during(
          db,
          [&] {
            cleanup = millis_of([&] {
              auto done = blackbox::cleanup_blackbox_history(db);
              check(done, "clean-up");
              cleaned = done->deleted_events;
            });
          },
          snapshot_period, [&] { read_newest_events(db); }));
      std::printf("  %-28s clean-up of %lld events: %.1f s, a read meanwhile took median %.1f ms, at most %.1f ms %s\n",
                  label, static_cast<long long>(cleaned), cleanup / 1000, cleanup_reads.median, cleanup_reads.high,
                  cleanup_reads.high <= longest_read ? "(goal: at most 100 ms) met" : "(goal: at most 100 ms) NOT MET");
      auto locked = storage::lock_database(db);
      check(locked && locked->connection().execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
    });
    const auto removed = bytes_of(path);
    storage::ReclaimOutcome outcome;
    std::vector<double> reclaim_waits;
    const double reclaim = millis_of([&] {
      reclaim_waits = lock_waits_during(
          db,
          [&] {
            auto done = storage::reclaim_free_pages(db, storage::ReclaimPolicy{.idle_before_full = {}});
            check(done, "reclaim");
            outcome = *done;
          },
          snapshot_period, [&] { read_newest_events(db); });
    });
    std::printf("  %-28s %8.1f MB, after removal (%.1f s) %8.1f MB, after %s vacuum (%.1f s) %8.1f MB\n", label,
                megabytes(before), removal / 1000, megabytes(removed),
                outcome.way == storage::ReclaimWay::full ? "a full" : "the stepped", reclaim / 1000,
                megabytes(bytes_of(path)));
    std::printf("  %-28s during the vacuum a read took at most %.1f ms\n", label, bench::Spread(reclaim_waits).high);
  }
  fs::remove_all(root);
  return 0;
}
