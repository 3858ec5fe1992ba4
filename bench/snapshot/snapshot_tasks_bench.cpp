// The desktop snapshot of a workspace with 500 finished tasks (as many as it
// shows), each run holding as much output (4 MiB) and as many events (500)
// as are kept of it, asked for through the
// window-shell host of the real program as the front end asks after every
// action; against a minimal server in a process of its own that answers the
// very same bytes in one write (what sending them costs on this machine).
// Timed three times: asked again with nothing changed; asked first after a
// commit of a value the snapshot does not show; and asked first after a
// commit to one run, as a running agent's output makes (one chunk of output
// and one event appended to the next run in turn, which trims its oldest of
// each: the answer stays the same size). Medians of interleaved rounds with
// their spread; the goal for each: at most 5 times the minimal server, which
// answers the bytes of the first snapshot. The first snapshot of a program
// just started (the program is started three times for it): the first start
// reads each run's shown output and events from the database and keeps the
// texts of its ended tasks as it stops, and the later starts answer from
// those; at most 5 times the snapshot asked again, and answered within
// 300 ms of the program's start.
// Besides: the answer's size (goal:
// at most 8 MB, as each run shows only its newest output and events within
// their budgets) and the program's peak resident memory over the whole
// benchmark (goal: under 300 MB). Data folders lie on the disk of the build.
//
// usage: snapshot_tasks_bench <path of brindlemoor> [rounds]

#include "../bench_figures.hpp"
#include "../running_program.hpp"
#include "events/run_event_store.hpp"
#include "events/run_output_store.hpp"
#include "storage/opening/open_database.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace brindlemoor;
using Clock = std::chrono::steady_clock;

constexpr int tasks = 500;
constexpr int calls_per_round = 5;
constexpr int first_starts = 3;
constexpr std::string_view command = "phase_five_snapshot";

std::string id_of(char kind, int task, int item) {
  return fmt::format("{:08x}-{:04x}-4000-8000-{:012x}", task + 1, static_cast<unsigned char>(kind), item);
}

void check(bool done, std::string_view what) {
  if (done) return;
  fmt::print(stderr, "could not {}\n", what);
  std::exit(1);
}

// An agent's JSON line, quotes and newlines to escape, as most output is.
std::string output_line(int task, int chunk) {
  return fmt::format(
      R"({{"type":"item.completed","item":{{"id":"item_{}","type":"command_execution","command":"bash -lc 'rg -n \"fn main\" src'","aggregated_output":"src/main.rs:{}:fn main() {{\n","exit_code":0,"status":"completed"}}}})"
      "\n",
      chunk, task + chunk);
}

// A chunk of a fast agent's read: as many lines as make a run's kept bytes
// when every kept chunk holds as many.
std::string output_chunk(int task, int chunk) {
  constexpr auto size = static_cast<std::size_t>(events::run_output_bytes_kept / events::run_output_chunks_kept);
  std::string text;
  for (int line = 0; text.size() + output_line(task, chunk).size() <= size; ++line)
    text += output_line(task, chunk * 100 + line);
  return text;
}

// The program's peak resident memory so far, in MB.
double peak_resident_mb(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1000.0;  // kB
  }
  check(false, "read the program's peak memory");
  return 0;
}

// Deltas, tool calls and their results, in turn.
void insert_event(storage::Connection& connection, int task, int run, int sequence) {
  const std::string id = id_of('e', task, sequence);
  const std::string run_id = id_of('r', task, run);
  const std::string at = fmt::format("2026-01-01T00:{:02}:{:02}.{:03}Z", task, sequence / 10 % 60, sequence % 1000);
  bool inserted = false;
  switch (sequence % 3) {
    case 0:
      inserted = connection
                     .execute("INSERT INTO agent_run_events (id, run_id, sequence, occurred_at, kind, item_id, turn_id, "
                              "role, text, payload_json) VALUES (?, ?, ?, ?, 'assistant-delta', ?, 'turn-1', "
                              "'assistant', ?, '{}')",
                              id, run_id, sequence, at, fmt::format("msg_{}", sequence / 30),
                              fmt::format("Looking at \"src/main.rs\" line {} before changing the parser, ", sequence))
                     .has_value();
      break;
    case 1:
      inserted = connection
                     .execute("INSERT INTO agent_run_events (id, run_id, sequence, occurred_at, kind, item_id, turn_id, "
                              "title, status, payload_json) VALUES (?, ?, ?, ?, 'tool-started', ?, 'turn-1', ?, "
                              "'in_progress', ?)",
                              id, run_id, sequence, at, fmt::format("item_{}", sequence),
                              "bash -lc 'cargo test -p parser'",
                              R"({"command":"bash -lc 'cargo test -p parser'","cwd":"/home/user/src/project","type":"command_execution"})")
                     .has_value();
      break;
    default:
      inserted =
          connection
              .execute("INSERT INTO agent_run_events (id, run_id, sequence, occurred_at, kind, item_id, turn_id, "
                       "title, status, payload_json) VALUES (?, ?, ?, ?, 'tool-result', ?, 'turn-1', ?, 'completed', ?)",
                       id, run_id, sequence, at, fmt::format("item_{}", sequence - 1), "bash -lc 'cargo test -p parser'",
                       R"({"aggregatedOutput":"running 12 tests\ntest lexer::tests::numbers ... ok\ntest result: ok. 12 passed; 0 failed\n","durationMs":1834,"exitCode":0,"status":"completed"})")
              .has_value();
      break;
  }
  check(inserted, "store an event");
}

// One visible workspace with `tasks` completed tasks of one run each, every
// run at its kept output chunks and events. The database stays open for the
// commits made while the program runs.
storage::OpenedDatabase make_data_folder(const fs::path& root) {
  auto opened = storage::open_database(root / "data");
  check(opened.has_value(), "create the database");
  auto db = storage::lock_database(*opened->database);
  check(db.has_value(), "lock the database");
  auto& connection = db->connection();
  check(connection.execute_batch("BEGIN").has_value(), "begin");
  const std::string workspace = id_of('w', 0, 0);
  check(connection
            .execute("INSERT INTO workspaces (id, path, name, branch, head_commit, terminal_profiles_json, "
                     "is_visible, last_opened_at) VALUES (?, ?, 'project', 'main', '', '[]', 1, "
                     "'2026-01-01T00:00:00.000Z')",
                     workspace, (root / "project").string())
            .has_value(),
        "store the workspace");
  for (int task = 0; task < tasks; ++task) {
    const std::string task_id = id_of('t', task, 0);
    const std::string at = fmt::format("2026-01-01T00:{:02}:00.000Z", task);
    check(connection
              .execute("INSERT INTO tasks (id, workspace_id, prompt, status, created_at, updated_at) VALUES (?, ?, ?, "
                       "'completed', ?, ?)",
                       task_id, workspace, fmt::format("Make the parser accept trailing commas ({})", task), at, at)
              .has_value(),
          "store a task");
    const std::string run_id = id_of('r', task, 0);
    check(connection
              .execute("INSERT INTO agent_runs (id, task_id, agent, status, branch_name, worktree_path, base_commit, "
                       "model, exit_code, started_at, finished_at) VALUES (?, ?, 'codex', 'completed', ?, ?, "
                       "'0123456789abcdef', 'gpt-5', 0, ?, ?)",
                       run_id, task_id, fmt::format("brindlemoor/task-{}", task),
                       (root / "worktrees" / run_id).string(), at, at)
              .has_value(),
          "store a run");
    for (int chunk = 1; chunk <= events::run_output_chunks_kept; ++chunk) {
      check(connection
                .execute("INSERT INTO run_output (id, run_id, sequence, occurred_at, stream, text) VALUES (?, ?, ?, "
                         "?, 'stdout', ?)",
                         id_of('o', task, chunk), run_id, chunk, at, output_chunk(task, chunk))
                .has_value(),
            "store output");
    }
    for (int sequence = 1; sequence <= events::run_events_kept; ++sequence) insert_event(connection, task, 0, sequence);
  }
  check(connection.execute_batch("COMMIT").has_value(), "commit");
  return std::move(*opened);
}

// A commit of a value the snapshot does not show: the program sees a new
// version of the database and reads it all again, and answers the same bytes.
// (A value written as it was is no change, and commits nothing.)
void commit_unshown_value(storage::DatabaseHandle& database) {
  static int count = 0;
  auto db = storage::lock_database(database);
  check(db.has_value() && db->connection().execute("INSERT OR REPLACE INTO runtime_meta (key, value) VALUES "
                                                   "('snapshot_tasks_bench', ?)",
                                                   fmt::format("{}", ++count)),
        "commit to the database");
}

// What a running agent stores between two snapshots: one chunk of output and
// one event on one run, each trimming the run's oldest as the stores do. The
// runs take their turn, so no run is touched twice running.
void commit_to_one_run(storage::DatabaseHandle& database) {
  static int count = 0;
  const int task = count % tasks;
  const int sequence = ++count + events::run_output_chunks_kept;
  const std::string run_id = id_of('r', task, 0);
  const std::string at = fmt::format("2026-01-02T00:00:{:02}.{:03}Z", count / 1000 % 60, count % 1000);
  check(events::append_run_output(database, run_id, events::RunOutputStream::Stdout, output_line(task, sequence), at)
            .has_value(),
        "append output");
  events::CanonicalEvent event;
  event.id = id_of('n', task, count);
  event.run_id = run_id;
  event.occurred_at = at;
  event.kind = events::CanonicalEventKind::AssistantDelta;
  event.item_id = "msg_next";
  event.turn_id = "turn-1";
  event.role = "assistant";
  event.text = fmt::format("Looking at \"src/main.rs\" line {} before changing the parser, ", sequence);
  check(events::append_run_events(database, event).has_value(), "append an event");
}

// The reference in a process of its own, as the host is: blocking sockets,
// each request answered with `answer` in one write.
class MinimalServer {
 public:
  explicit MinimalServer(const std::string& answer) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    check(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(listener, 4) == 0 &&
              ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0,
          "listen on the loopback address");
    port_ = ntohs(address.sin_port);
    pid_ = ::fork();
    if (pid_ == 0) {
      for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) ::_exit(0);
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::string pending;
        std::string request;
        while (bench::read_message(fd, pending, request) && bench::write_all(fd, answer)) {
        }
        ::close(fd);
      }
    }
    ::close(listener);
  }
  ~MinimalServer() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  MinimalServer(const MinimalServer&) = delete;
  MinimalServer& operator=(const MinimalServer&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// What every call reads into, kept from call to call and from client to
// client: a program's first answer then costs the benchmark's own side what
// a later one does (no buffer grown, no fresh memory faulted in), and the
// ratio between them is the program's.
struct ReadBuffers {
  std::string pending;
  std::string answer;
};

ReadBuffers& read_buffers() {
  static ReadBuffers buffers;
  return buffers;
}

// The call alone, its answer in read_buffers().answer.
double call_micros(bench::Client& client) {
  const std::string request = client.request(command);
  const auto start = Clock::now();
  const bool answered = client.exchange(request, read_buffers().answer);
  const double took = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  check(answered && read_buffers().answer.starts_with("HTTP/1.1 200"), "ask for the snapshot");
  return took;
}

// The first snapshot of a program just started: the call alone, and from
// the program's start to the answer.
struct FirstSnapshot {
  double call_micros = 0;
  double since_start_micros = 0;
};

FirstSnapshot first_snapshot(const bench::Program& program, Clock::time_point started) {
  bench::Client client(program.port, program.token, read_buffers().pending);
  const double call = call_micros(client);
  return {call, std::chrono::duration<double, std::micro>(Clock::now() - started).count()};
}

// The median call of one round; `before` runs untimed before each call.
template <class Before>
double round_median(bench::Client& client, Before before) {
  std::vector<double> times;
  for (int i = 0; i < calls_per_round; ++i) {
    before();
    times.push_back(call_micros(client));
  }
  std::ranges::sort(times);
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fmt::print(stderr, "usage: snapshot_tasks_bench <path of brindlemoor> [rounds]\n");
    return 2;
  }
  const std::string binary = fs::absolute(argv[1]).string();
  const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 10;
  const fs::path root = bench::disk_folder("snapshot-tasks");
  const storage::OpenedDatabase opened = make_data_folder(root);
  const fs::path& data = opened.data_folder;
  const char* path = std::getenv("PATH");
  const std::vector<std::string> environment = {"BRINDLEMOOR_DATA_DIR=" + data.string(),
                                                "BRINDLEMOOR_SHELL_PORT=0",
                                                "HOME=" + root.string(),
                                                "XDG_DATA_HOME=" + (root / "xdg-data").string(),
                                                "XDG_CONFIG_HOME=" + (root / "xdg-config").string(),
                                                std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin")};
  // A start each for the first snapshot; the last program goes on to the rounds.
  std::vector<double> first_calls;
  std::vector<double> first_since_start;
  bench::Program program;
  std::string answer;
  for (int start = 0; start < first_starts; ++start) {
    if (start > 0) bench::stop_program(program);
    const auto started = Clock::now();
    program = bench::start_program(binary, environment);
    const auto first = first_snapshot(program, started);
    first_calls.push_back(first.call_micros);
    first_since_start.push_back(first.since_start_micros / 1000.0);
    answer = read_buffers().answer;
  }
  bench::Client ours(program.port, program.token, read_buffers().pending);
  const MinimalServer minimal(answer);
  bench::Client theirs(minimal.port(), program.token);

  const auto nothing = [] {};
  const auto commit = [&] { commit_unshown_value(*opened.database); };
  const auto commit_to_run = [&] { commit_to_one_run(*opened.database); };
  std::vector<double> our_rounds;
  std::vector<double> our_rounds_after_commit;
  std::vector<double> our_rounds_after_run_commit;
  std::vector<double> their_rounds;
  for (int warm = 0; warm < 2; ++warm) {
    call_micros(ours);
    call_micros(theirs);
  }
  for (int round = 0; round < rounds; ++round) {
    our_rounds.push_back(round_median(ours, nothing));
    our_rounds_after_commit.push_back(round_median(ours, commit));
    our_rounds_after_run_commit.push_back(round_median(ours, commit_to_run));
    their_rounds.push_back(round_median(theirs, nothing));
  }
  fmt::print("{} through the host, {} tasks of full runs ({} bytes; {} interleaved rounds of {} calls)\n", command,
             tasks, answer.size(), rounds, calls_per_round);
  const bench::Spread reference(their_rounds);
  bench::print_figure("minimal server, the same bytes", reference, "us", "");
  bench::print_ratio("brindlemoor, asked again", bench::Spread(our_rounds), reference, "us", 5);
  bench::print_ratio("brindlemoor, first after a commit not shown", bench::Spread(our_rounds_after_commit), reference,
                     "us", 5);
  bench::print_ratio("brindlemoor, first after a commit to one run", bench::Spread(our_rounds_after_run_commit),
                     reference, "us", 5);
  bench::print_ratio("brindlemoor, first of a program against asked again", bench::Spread(first_calls),
                     bench::Spread(our_rounds), "us", 5);
  bench::print_goal("brindlemoor, first answered after its start", bench::Spread(first_since_start), "ms", 300);
  bench::print_goal("answer size", bench::Spread({static_cast<double>(answer.size()) / 1e6}), "MB", 8);
  bench::print_goal("brindlemoor peak resident memory", bench::Spread({peak_resident_mb(program.pid)}), "MB", 300);
  bench::stop_program(program);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
