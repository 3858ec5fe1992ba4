#include "platform/http_server/loopback_http_server.hpp"

#include "platform/http_server/http_transport.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/threads/thread_name.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <limits>
#include <mutex>
#include <system_error>
#include <tuple>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brindlemoor::platform {
namespace detail {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t listener_key = 0;
constexpr std::uint64_t wake_key = 1;
// Newcomers taken from the backlog in one turn of the loop.
constexpr std::size_t accepts_per_turn = 16;
// How long a connection that has just come in may take to send its first
// bytes before a newcomer can take its place. A client sends as soon as it
// has connected, but a busy one may take a moment, and a crowd that
// reconnects at once would otherwise push it out before it had a turn.
constexpr std::chrono::milliseconds first_word_grace{25};
constexpr std::string_view continue_line = "HTTP/1.1 100 Continue\r\n\r\n";
// Event frames a stream's client has not read yet; a page this far behind is cut off.
constexpr std::size_t max_stream_backlog = 8 * 1024 * 1024;

// What a request is told whose work never began because the server stops.
HttpResponse stopping_answer() { return json_response(503, R"("The window shell is stopping.")"); }

enum class Phase { head, body, waiting, streaming };

struct Connection {
  Connection(std::uint64_t number, UniqueFd socket, SSL_CTX* tls) : id(number), transport(std::move(socket), tls) {}

  std::uint64_t id = 0;
  HttpTransport transport;
  Phase phase = Phase::head;
  // A complete head has arrived: until then the connection owes one since it opened.
  bool seen_head = false;
  // A head with the routes' token has arrived: the connection gives up its
  // place only after every connection without it.
  bool trusted = false;
  std::string in;
  // An answer's head, sent before `out` when `out` begins with that answer's
  // body: a body of a hundred kilobytes then goes out from where it already
  // is rather than copied behind its head. Never set while `out` is empty.
  std::string head;
  std::string out;
  std::size_t written = 0;  // of `head` and `out` together
  HttpRequest request;
  std::size_t discard = 0;  // body bytes of a refused request still to drop
  std::uint64_t serial = 0;
  bool close_after_write = false;
  std::uint32_t interest = 0;
  // Input came while an answer was awaited: it stays in the socket until the
  // answer is out. Until it comes, a plain connection keeps its interest in
  // input, since a client that waits for its answer sends nothing, and
  // dropping that interest and taking it back around every answer cost two
  // system calls. (TLS, which may have to write to read, drops it at once.)
  bool input_held = false;
  Clock::time_point opened;
  // The client has sent something, if only the first flight of a handshake:
  // a connection that has not gives up its place first.
  bool heard = false;
  // When the client last sent anything, a TLS handshake's flights included.
  Clock::time_point last_heard;
  // When the server last ended its own part (a handshake step, an answer
  // written) and turned to wait on the client.
  Clock::time_point server_done;
  // When the body under way (read or dropped) began, and how much of it has come.
  Clock::time_point body_started;
  std::size_t body_bytes = 0;
  Clock::time_point request_started;
  Clock::time_point idle_since;
  Clock::time_point write_progress;
  Clock::time_point last_stream_write;
  std::shared_ptr<EventSubscriber> source;
  std::function<void()> on_end;

  bool busy() const { return !in.empty() || discard > 0 || phase == Phase::body; }
  bool in_body() const { return phase == Phase::body || discard > 0; }
  // Between requests, with nothing to send.
  bool waits_between_requests() const { return phase == Phase::head && !busy() && out.empty(); }
  // Since when the server has waited on the client: none while it is on its
  // own side (an answer being made or written, a handshake flight not yet
  // out), which never counts as the client's quiet.
  std::optional<Clock::time_point> quiet_since() const {
    if (phase == Phase::waiting || phase == Phase::streaming || !out.empty()) return std::nullopt;
    if (transport.handshaking() && transport.waits_for_write()) return std::nullopt;
    return std::max({last_heard, idle_since, server_done});
  }
};

}  // namespace

struct Completion {
  std::uint64_t connection = 0;
  std::uint64_t serial = 0;
  HttpResponse response;
  bool stream = false;
  std::shared_ptr<EventSubscriber> source;
  std::function<void()> on_end;
  bool drop = false;  // close the connection unanswered
};

struct ServerCore : std::enable_shared_from_this<ServerCore> {
  ServerCore(HttpRoutes& r, HttpServerLimits l) : routes(r), limits(l) {}

  // Shared with the answering threads.
  std::mutex mutex;
  std::vector<Completion> completions;
  std::vector<std::uint64_t> woken_streams;
  bool accepting_answers = true;
  std::atomic<bool> stopping{false};
  // The stop has begun: requests from now on are refused, those under way
  // are answered. `drain_over` is set (under `mutex`) once none is left.
  std::atomic<bool> draining{false};
  std::atomic<bool> serving{false};
  bool drain_over = false;
  std::condition_variable drain_settled;
  UniqueFd wake;

  void post(Completion completion) {
    bool first = false;
    {
      std::lock_guard lock(mutex);
      if (!accepting_answers) return;
      first = completions.empty() && woken_streams.empty();
      completions.push_back(std::move(completion));
    }
    if (first) signal();
  }

  void wake_stream(std::uint64_t id) {
    bool first = false;
    {
      std::lock_guard lock(mutex);
      if (!accepting_answers) return;
      first = completions.empty() && woken_streams.empty();
      woken_streams.push_back(id);
    }
    if (first) signal();
  }

  // The server thread takes up what was posted before it waits again, so an
  // answer made on it (a command that answers where it is dispatched) needs
  // no wake-up.
  void signal() const {
    if (std::this_thread::get_id() == server_thread) return;
    wake_up();
  }
  // From any thread, the server's own included.
  void wake_up() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write(wake.get(), &one, sizeof one);
  }

  std::thread::id server_thread;

  // The server thread's own.
  HttpRoutes& routes;
  const HttpServerLimits limits;
  UniqueFd epoll;
  UniqueFd listener;
  std::shared_ptr<SSL_CTX> tls;
  std::function<bool(std::uint32_t, std::uint32_t)> admits;
  std::thread thread;
  std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections;
  std::uint64_t next_id = 2;
  std::size_t streams = 0;
  // The list the last settling emptied, kept for its capacity: the next
  // answers are posted into it without allocating.
  std::vector<Completion> spare_completions;
  bool listener_paused = false;
  Clock::time_point listener_retry;
  // When the next deadline falls due; the thread sleeps without a timer while
  // nothing is (no connection, no listener to retry).
  Clock::time_point next_sweep = Clock::time_point::max();
  bool drain_reported = false;

  void run();
  void accept_all(Clock::time_point now);
  std::optional<std::uint64_t> place_to_give_up(Clock::time_point now) const;
  std::optional<std::uint64_t> take_place_to_give_up(Clock::time_point now);
  void resume_listening_if_a_place_can_go(Clock::time_point now);
  bool admitted(int fd) const;
  void handshake(Connection& c, Clock::time_point now);
  void set_listening(bool on);
  void read_from(Connection& c, Clock::time_point now);
  void advance(Connection& c, Clock::time_point now);
  void refuse(Connection& c, int status, bool close, Clock::time_point now);
  void answer(Connection& c, HttpResponse response, bool close, Clock::time_point now);
  void flush(Connection& c, Clock::time_point now);
  // Writes what waits for the client; true once all of it is written.
  bool send_pending(Connection& c, Clock::time_point now);
  void settle(Completion& completion, Clock::time_point now);
  void settle_posted(Clock::time_point now);
  void pump(Connection& c, Clock::time_point now);
  void sweep(Clock::time_point now);
  bool answers_under_way() const;
  void report_drained();
  void update_interest(Connection& c);
  void close(std::uint64_t id);
  void shut_down();
  HttpReply reply_for(const Connection& c);
  void due_by(Clock::time_point when) { next_sweep = std::min(next_sweep, when); }
  Clock::time_point deadline(const Connection& c) const;
  std::chrono::milliseconds shortest_timeout() const;
  int wait_milliseconds(Clock::time_point now) const;
};

struct ReplyState {
  std::weak_ptr<ServerCore> core;
  std::uint64_t connection = 0;
  std::uint64_t serial = 0;
  std::atomic<bool> used{false};

  bool claim() { return !used.exchange(true); }

  ~ReplyState() {
    if (used.load()) return;
    if (auto server = core.lock()) {
      server->post(Completion{.connection = connection,
                              .serial = serial,
                              .response = stopping_answer(),
                              .stream = false,
                              .source = nullptr,
                              .on_end = {},
                              .drop = false});
    }
  }
};

HttpReply ServerCore::reply_for(const Connection& c) {
  auto state = std::make_shared<ReplyState>();
  state->core = weak_from_this();
  state->connection = c.id;
  state->serial = c.serial;
  return HttpReply(std::move(state));
}

std::chrono::milliseconds ServerCore::shortest_timeout() const {
  return std::min({limits.head_timeout, limits.request_timeout, limits.idle_timeout, limits.write_timeout,
                   limits.stream_keep_alive, limits.body_grace});
}

namespace {

// Since when the connection owes a complete head, if it does.
std::optional<Clock::time_point> head_owed_since(const Connection& c) {
  if (c.phase != Phase::head || c.discard > 0 || c.close_after_write) return std::nullopt;
  if (!c.seen_head) return c.opened;
  if (!c.in.empty()) return c.request_started;
  return std::nullopt;
}

// When a body under way falls below the floor rate, unless more of it comes.
std::optional<Clock::time_point> body_due(const Connection& c, const HttpServerLimits& limits) {
  if (!c.in_body() || limits.min_body_bytes_per_second == 0) return std::nullopt;
  const auto allowed =
      std::chrono::microseconds(static_cast<std::int64_t>(c.body_bytes * 1'000'000 / limits.min_body_bytes_per_second));
  return c.body_started + limits.body_grace + std::chrono::duration_cast<Clock::duration>(allowed);
}

}  // namespace

// The earliest moment the sweep has something to do for `c`, if any.
Clock::time_point ServerCore::deadline(const Connection& c) const {
  auto due = Clock::time_point::max();
  const bool request_under_way = (c.phase == Phase::head || c.phase == Phase::body) && c.busy();
  const bool idle = c.phase == Phase::head && !c.busy() && c.out.empty();
  if (auto owed = head_owed_since(c)) due = std::min(due, *owed + limits.head_timeout);
  if (request_under_way) due = std::min(due, c.request_started + limits.request_timeout);
  if (idle) due = std::min(due, c.idle_since + limits.idle_timeout);
  if (auto slow = body_due(c, limits)) due = std::min(due, *slow);
  // A newcomer waits for a place that a silent one gives up once its turn is over.
  if (listener_paused && !c.trusted && !c.heard) due = std::min(due, c.opened + first_word_grace);
  if (!c.out.empty()) {
    due = std::min(due, c.write_progress + limits.write_timeout);
  } else if (c.phase == Phase::streaming) {
    due = std::min(due, c.last_stream_write + limits.stream_keep_alive);
  }
  return due;
}

// Past the deadline by a millisecond (the sweep's limits are exclusive);
// -1 waits for events alone.
int ServerCore::wait_milliseconds(Clock::time_point now) const {
  if (next_sweep == Clock::time_point::max()) return -1;
  if (next_sweep <= now) return 1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_sweep - now).count();
  return static_cast<int>(std::min<std::int64_t>(left + 1, std::numeric_limits<int>::max()));
}

void ServerCore::run() {
  // Before any request is read: answering threads see it through the job that carries the request.
  server_thread = std::this_thread::get_id();
  std::array<epoll_event, 64> events{};
  // Read once after waking and once after the work: every deadline is at
  // least a second away, so a time some microseconds old serves for both.
  auto now = Clock::now();
  while (!stopping.load()) {
    const int count = ::epoll_wait(epoll.get(), events.data(), static_cast<int>(events.size()), wait_milliseconds(now));
    now = Clock::now();
    for (int i = 0; i < std::max(count, 0); ++i) {
      const std::uint64_t key = events[i].data.u64;
      if (key == listener_key) {
        accept_all(now);
        continue;
      }
      if (key == wake_key) {
        std::uint64_t drained = 0;
        [[maybe_unused]] const auto ignored = ::read(wake.get(), &drained, sizeof drained);
        settle_posted(now);
        continue;
      }
      auto found = connections.find(key);
      if (found == connections.end()) continue;
      Connection& c = *found->second;
      const std::uint32_t ready = events[i].events;
      if ((ready & (EPOLLERR | EPOLLHUP)) != 0 && (ready & EPOLLIN) == 0) {
        close(key);
        continue;
      }
      if ((ready & EPOLLIN) != 0) {
        c.heard = true;
        c.last_heard = now;
      }
      if (c.transport.handshaking()) {
        handshake(c, now);
        continue;
      }
      // TLS may have to read to go on writing, or write to go on reading:
      // either readiness may serve either side.
      const bool encrypted = c.transport.encrypted();
      if ((ready & EPOLLOUT) != 0 || (encrypted && !c.out.empty())) {
        flush(c, now);
        if (!connections.contains(key)) continue;
      }
      if ((ready & EPOLLIN) != 0 && c.phase == Phase::waiting) c.input_held = true;
      if ((ready & EPOLLIN) != 0 || encrypted) read_from(c, now);
    }
    settle_posted(now);
    now = Clock::now();
    if (now >= next_sweep) sweep(now);
    resume_listening_if_a_place_can_go(now);
    if (draining.load() && !drain_reported && !answers_under_way()) report_drained();
  }
  shut_down();
}

// Whether a request the routes were given still waits for its answer, or
// an answer for its last bytes to go out.
bool ServerCore::answers_under_way() const {
  return std::ranges::any_of(connections, [](const auto& entry) {
    const Connection& c = *entry.second;
    return c.phase == Phase::waiting || (c.phase != Phase::streaming && !c.out.empty());
  });
}

void ServerCore::report_drained() {
  drain_reported = true;
  {
    std::lock_guard lock(mutex);
    drain_over = true;
  }
  drain_settled.notify_all();
}

void ServerCore::settle_posted(Clock::time_point now) {
  // Settling may post again from this thread, which signals nothing: until none is left.
  while (true) {
    std::vector<Completion> done = std::move(spare_completions);
    std::vector<std::uint64_t> woken;
    {
      std::lock_guard lock(mutex);
      if (completions.empty() && woken_streams.empty()) {
        spare_completions = std::move(done);
        return;
      }
      done.swap(completions);
      woken.swap(woken_streams);
    }
    for (Completion& completion : done) settle(completion, now);
    done.clear();
    spare_completions = std::move(done);
    for (std::uint64_t id : woken) {
      auto found = connections.find(id);
      if (found != connections.end() && found->second->phase == Phase::streaming) pump(*found->second, now);
    }
  }
}

void ServerCore::set_listening(bool on) {
  if (listener_paused == !on) return;
  listener_paused = !on;
  epoll_event event{};
  event.events = on ? static_cast<std::uint32_t>(EPOLLIN) : 0U;
  event.data.u64 = listener_key;
  ::epoll_ctl(epoll.get(), EPOLL_CTL_MOD, listener.get(), &event);
}

namespace {

std::optional<std::uint32_t> ipv4_of(int fd, int (*read_name)(int, sockaddr*, socklen_t*)) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (read_name(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.ss_family != AF_INET) {
    return std::nullopt;
  }
  return ntohl(reinterpret_cast<const sockaddr_in*>(&address)->sin_addr.s_addr);
}

}  // namespace

bool ServerCore::admitted(int fd) const {
  if (!admits) return true;
  const auto local = ipv4_of(fd, ::getsockname);
  const auto peer = ipv4_of(fd, ::getpeername);
  return local && peer && admits(*local, *peer);
}

std::optional<std::uint64_t> ServerCore::place_to_give_up(Clock::time_point now) const {
  struct Candidate {
    std::uint64_t id = 0;
    bool heard = false;
    Clock::time_point quiet;
  };
  std::optional<Candidate> stranger;
  std::optional<Candidate> holder;
  bool newcomer_owed_a_turn = false;
  // One that has sent nothing goes first; then the one quiet longest (one the
  // server is busy with counts as quiet not at all); of two alike, the older.
  const auto offer = [](const Connection& c, std::optional<Candidate>& best) {
    const Candidate candidate{c.id, c.heard, c.quiet_since().value_or(Clock::time_point::max())};
    const auto rank = [](const Candidate& k) { return std::tuple(k.heard, k.quiet, k.id); };
    if (!best || rank(candidate) < rank(*best)) best = candidate;
  };
  for (const auto& [id, connection] : connections) {
    const Connection& c = *connection;
    if (!c.trusted) {
      // One being answered or streamed to is served, not idle.
      if (c.phase == Phase::waiting || c.phase == Phase::streaming) continue;
      if (!c.heard && now - c.opened < first_word_grace) {
        newcomer_owed_a_turn = true;
        continue;
      }
      offer(c, stranger);
    } else if (c.waits_between_requests()) {
      offer(c, holder);
    }
  }
  // Silent ones go before any that has spoken: while a newcomer is owed its
  // turn, none that has spoken goes, and the next newcomer waits.
  if (stranger && (!stranger->heard || !newcomer_owed_a_turn)) return stranger->id;
  if (holder && !newcomer_owed_a_turn) return holder->id;
  return std::nullopt;
}

namespace {

// Bytes the client sent that the loop has not read yet.
bool has_unread_input(int fd) {
  int waiting = 0;
  return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

}  // namespace

// The place a newcomer takes. A connection that seems to have sent nothing
// may have sent what the loop has not read yet (its first flight came in
// while newcomers were taken): its socket is asked before it goes.
std::optional<std::uint64_t> ServerCore::take_place_to_give_up(Clock::time_point now) {
  while (true) {
    const auto id = place_to_give_up(now);
    if (!id) return std::nullopt;
    Connection& c = *connections.at(*id);
    if (c.heard || !has_unread_input(c.transport.fd())) return id;
    c.heard = true;
    c.last_heard = now;
  }
}

// A listener paused at the limit while every connection was at work takes
// up again once one of them waits between requests.
void ServerCore::resume_listening_if_a_place_can_go(Clock::time_point now) {
  if (!listener_paused || listener_retry != Clock::time_point::max() || !place_to_give_up(now)) return;
  set_listening(true);
  accept_all(now);
}

void ServerCore::accept_all(Clock::time_point now) {
  // At the limit a connection is still taken while another can give up its
  // place; else the backlog holds it. A turn takes a round of newcomers at
  // most: clients that are closed and come straight back would otherwise
  // keep the backlog full, and the connections in hand would never be read.
  for (std::size_t taken = 0; taken < accepts_per_turn; ++taken) {
    std::optional<std::uint64_t> giving_up;
    if (connections.size() >= limits.max_connections) {
      giving_up = take_place_to_give_up(now);
      if (!giving_up) break;
    }
    const int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: try again at the next sweep rather than spin.
        set_listening(false);
        listener_retry = now + std::chrono::milliseconds(100);
        due_by(listener_retry);
      }
      return;
    }
    if (!admitted(fd)) {
      ::close(fd);
      continue;
    }
    if (giving_up) close(*giving_up);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto c = std::make_unique<Connection>(next_id++, UniqueFd(fd), tls.get());
    c->opened = now;
    c->idle_since = now;
    c->last_heard = now;
    c->server_done = now;
    Connection& added = *c;
    connections.emplace(added.id, std::move(c));
    if (added.transport.fd() < 0) {
      close(added.id);
      continue;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = added.id;
    added.interest = EPOLLIN;
    ::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, fd, &event);
    // Every deadline set from now on lies at least this far ahead, so a sweep
    // by then finds each one (the sweep keeps to the same bound).
    due_by(now + shortest_timeout());
  }
  // A full round: the listener, still readable, is heard again next turn.
  if (connections.size() < limits.max_connections || place_to_give_up(now)) return;
  set_listening(false);
  listener_retry = Clock::time_point::max();
  for (const auto& [id, connection] : connections) due_by(deadline(*connection));
}

void ServerCore::handshake(Connection& c, Clock::time_point now) {
  const TransportResult step = c.transport.advance_handshake();
  if (step.status == TransportStatus::ended) return close(c.id);
  // The step's own work (its keys, its signature) was the server's time, not the client's.
  if (!c.transport.waits_for_write()) c.server_done = Clock::now();
  if (step.status == TransportStatus::progress) {
    // The request may have come with the handshake's last flight.
    read_from(c, now);
    return;
  }
  update_interest(c);
}

void ServerCore::read_from(Connection& c, Clock::time_point now) {
  const std::uint64_t id = c.id;
  std::array<char, 64 * 1024> buffer;  // NOLINT(cppcoreguidelines-pro-type-member-init): filled by read
  while (c.phase != Phase::waiting && !c.close_after_write && c.out.size() < limits.max_pending_output_bytes) {
    const TransportResult got = c.transport.receive(buffer);
    if (got.status == TransportStatus::blocked) break;
    if (got.status == TransportStatus::ended) {
      close(id);
      return;
    }
    const auto n = got.bytes;
    // An event stream's client has nothing to say; what it sends is dropped.
    if (c.phase == Phase::streaming) continue;
    if (!c.busy()) c.request_started = now;
    c.in.append(buffer.data(), n);
    advance(c, now);
    // An answer made in place on this thread goes out now: the connection's
    // interest in input then never drops and comes back around it, which
    // cost two system calls per request.
    if (c.phase == Phase::waiting) {
      settle_posted(now);
      if (!connections.contains(id)) return;
    }
    // Readiness is level-triggered: a short read took all there was, and
    // whatever comes later is announced again. TLS hands over a record at a
    // time, so only its own "would block" says the socket is drained.
    if (!c.transport.encrypted() && n < buffer.size()) break;
  }
  flush(c, now);
}

void ServerCore::refuse(Connection& c, int status, bool close, Clock::time_point now) {
  answer(c, routes.refusal(json_response(status, fmt::format("\"{}\"", reason_phrase(status)))), close, now);
}

void ServerCore::answer(Connection& c, HttpResponse response, bool close, Clock::time_point now) {
  if (!response.wire_head.empty()) {
    if (c.out.empty()) c.write_progress = now;
    c.out += response.wire_head;
    c.out += response.body;
    c.close_after_write = true;
    c.phase = Phase::head;
    return;
  }
  const bool closing = close || !c.request.keep_alive;
  const bool head_only = c.request.method == "HEAD";
  if (c.out.empty()) {
    // The body is taken over rather than copied: an answer can be a snapshot of a hundred kilobytes.
    c.write_progress = now;
    if (head_only || response.body.empty()) {
      c.out = serialize_response(response, closing, head_only);
    } else {
      c.head = serialize_response(response, closing, /*head_only=*/true);
      c.out = std::move(response.body);
    }
  } else {
    c.out += serialize_response(response, closing, head_only);
  }
  c.close_after_write = c.close_after_write || closing;
  c.phase = Phase::head;
}

// Takes as many complete requests out of the input as the connection's state
// allows; refusals are answered in place, accepted requests go to the routes.
void ServerCore::advance(Connection& c, Clock::time_point now) {
  while (!c.close_after_write && c.out.size() < limits.max_pending_output_bytes) {
    if (c.phase == Phase::head) {
      if (c.discard > 0) {
        const std::size_t dropped = std::min(c.discard, c.in.size());
        c.in.erase(0, dropped);
        c.discard -= dropped;
        c.body_bytes += dropped;
        if (c.discard > 0) return;
      }
      // Empty lines before a request line are ignored, as clients that end
      // a body with one expect.
      std::size_t blank = 0;
      while (c.in.compare(blank, 2, "\r\n") == 0) blank += 2;
      if (blank > 0) c.in.erase(0, blank);
      if (c.in.empty()) {
        c.idle_since = now;
        return;
      }
      const std::size_t end = c.in.find("\r\n\r\n");
      // A line ended by a bare LF is refused as soon as it shows, rather than
      // left to wait for a blank line that such a client never sends.
      const bool bare_line_feed =
          !limits.head_rules.bare_line_feeds_wait &&
          has_bare_line_feed(std::string_view(c.in).substr(0, std::min(end, limits.max_head_bytes + 3)));
      if (bare_line_feed) return refuse(c, 400, true, now);
      if (end == std::string::npos) {
        // A blank line that could still come would end past the limit.
        if (c.in.size() > limits.max_head_bytes + 3) refuse(c, 431, true, now);
        return;
      }
      if (end > limits.max_head_bytes) return refuse(c, 431, true, now);
      auto parsed = parse_request_head(std::string_view(c.in).substr(0, end), limits.head_rules);
      c.in.erase(0, end + 4);
      c.seen_head = true;
      if (!parsed) return refuse(c, parsed.error(), true, now);
      c.request = std::move(*parsed);
      const bool token = routes.authenticated(c.request);
      if (token) c.trusted = true;
      c.body_started = now;
      c.body_bytes = 0;
      const std::size_t max_discarded = token ? limits.max_discarded_body_bytes
                                              : std::min(limits.max_discarded_body_bytes, unauthenticated_body_limit);
      auto refusal = routes.screen(c.request);
      if (!refusal && draining.load()) refusal = stopping_answer();
      if (refusal) {
        const bool small = c.request.content_length <= max_discarded;
        c.discard = small ? c.request.content_length : 0;
        answer(c, std::move(*refusal), !small, now);
        continue;
      }
      const std::size_t max_body =
          token ? limits.max_body_bytes : std::min(limits.max_body_bytes, unauthenticated_body_limit);
      if (c.request.content_length > max_body) {
        answer(
            c,
            routes.refusal(json_response(413, fmt::format(R"("Request bodies are limited to {} bytes.")", max_body))),
            true, now);
        return;
      }
      c.phase = Phase::body;
      c.request.body.reserve(c.request.content_length);
      if (c.request.expects_continue && c.request.content_length > 0 && c.in.empty()) c.out += continue_line;
    }
    if (c.phase == Phase::body) {
      const std::size_t wanted = c.request.content_length - c.request.body.size();
      const std::size_t taken = std::min(wanted, c.in.size());
      c.request.body.append(c.in, 0, taken);
      c.in.erase(0, taken);
      c.body_bytes += taken;
      if (c.request.body.size() < c.request.content_length) return;
      // A request whose body came in after the stop began is new work.
      if (draining.load()) {
        answer(c, stopping_answer(), false, now);
        continue;
      }
      c.phase = Phase::waiting;
      ++c.serial;
      HttpRequest request = std::move(c.request);
      c.request = HttpRequest{};
      c.request.method = request.method;
      c.request.keep_alive = request.keep_alive;
      routes.handle(std::move(request), reply_for(c));
      return;
    }
    return;  // waiting or streaming
  }
}

void ServerCore::flush(Connection& c, Clock::time_point now) {
  const std::uint64_t id = c.id;
  while (send_pending(c, now)) {
    if (c.close_after_write) {
      close(id);
      return;
    }
    // Requests that waited in the buffer while the answers piled up: no event
    // announces them, since their bytes have already been read.
    if (c.phase != Phase::head || c.in.empty()) break;
    advance(c, now);
    if (c.out.empty()) break;
  }
  if (connections.contains(id)) update_interest(c);
}

bool ServerCore::send_pending(Connection& c, Clock::time_point now) {
  const std::size_t total = c.head.size() + c.out.size();
  while (c.written < total) {
    // Head and body in one call, as one buffer was.
    std::array<std::string_view, 2> parts{};
    std::size_t count = 0;
    if (c.written < c.head.size()) parts[count++] = std::string_view(c.head).substr(c.written);
    const std::size_t out_from = c.written > c.head.size() ? c.written - c.head.size() : 0;
    parts[count++] = std::string_view(c.out).substr(out_from);
    const TransportResult sent = c.transport.send(std::span(parts.data(), count));
    if (sent.status == TransportStatus::ended) {
      close(c.id);
      return false;
    }
    if (sent.status == TransportStatus::blocked || sent.bytes == 0) break;
    c.written += sent.bytes;
    c.write_progress = now;
  }
  if (c.written < total) return false;
  c.server_done = now;
  if (c.head.empty()) {
    c.out.clear();
  } else {
    // A body taken over is let go now that it is sent, not when the next answer replaces it.
    c.head.clear();
    c.out = std::string();
  }
  c.written = 0;
  return true;
}

void ServerCore::update_interest(Connection& c) {
  std::uint32_t wanted = 0;
  if (c.phase != Phase::waiting) {
    c.input_held = false;
  } else if (c.transport.encrypted()) {
    c.input_held = true;
  }
  const bool reading = !c.input_held && !c.close_after_write && c.out.size() < limits.max_pending_output_bytes;
  if (c.transport.handshaking()) {
    wanted = c.transport.waits_for_write() ? EPOLLOUT : EPOLLIN;
  } else if (c.transport.waits_for_write() && (reading || !c.out.empty())) {
    // The last TLS read or write must first write: readiness to write
    // retries both (see run()).
    wanted = EPOLLOUT;
  } else {
    if (reading) wanted |= EPOLLIN;
    if (!c.out.empty()) wanted |= EPOLLOUT;
  }
  if (wanted == c.interest) return;
  epoll_event event{};
  event.events = wanted;
  event.data.u64 = c.id;
  ::epoll_ctl(epoll.get(), EPOLL_CTL_MOD, c.transport.fd(), &event);
  c.interest = wanted;
}

void ServerCore::settle(Completion& completion, Clock::time_point now) {
  auto found = connections.find(completion.connection);
  const bool current = found != connections.end() && found->second->phase == Phase::waiting &&
                       found->second->serial == completion.serial;
  if (!current) {
    if (completion.on_end) completion.on_end();
    return;
  }
  Connection& c = *found->second;
  if (completion.drop) {
    close(c.id);
    return;
  }
  if (!completion.stream) {
    answer(c, std::move(completion.response), false, now);
    if (!c.in.empty()) c.request_started = now;
    advance(c, now);  // requests the client sent meanwhile
    flush(c, now);
    return;
  }
  if (streams >= limits.max_event_streams) {
    if (completion.on_end) completion.on_end();
    answer(c, json_response(503, R"("Too many event streams are open.")"), true, now);
    flush(c, now);
    return;
  }
  ++streams;
  c.phase = Phase::streaming;
  c.source = std::move(completion.source);
  c.on_end = std::move(completion.on_end);
  c.out += serialize_chunked_head(completion.response);
  c.write_progress = now;
  c.last_stream_write = now;
  c.source->set_waker([core = weak_from_this(), id = c.id] {
    if (auto server = core.lock()) server->wake_stream(id);
  });
  pump(c, now);
}

void ServerCore::pump(Connection& c, Clock::time_point now) {
  auto text = c.source->take();
  if (!text) {
    c.out += last_chunk;
    c.close_after_write = true;
  } else if (!text->empty()) {
    if (c.out.empty()) c.write_progress = now;
    c.out += chunk(*text);
    c.last_stream_write = now;
  }
  if (c.out.size() > max_stream_backlog) return close(c.id);
  flush(c, now);
}

void ServerCore::sweep(Clock::time_point now) {
  if (listener_paused && now >= listener_retry) {
    set_listening(true);
    accept_all(now);
  }
  std::vector<std::uint64_t> expired;
  std::vector<std::uint64_t> late;
  std::vector<std::uint64_t> keep_alive;
  for (auto& [id, connection] : connections) {
    const Connection& c = *connection;
    const bool request_under_way = (c.phase == Phase::head || c.phase == Phase::body) && c.busy();
    const bool idle = c.phase == Phase::head && !c.busy() && c.out.empty();
    const auto owed = head_owed_since(c);
    const auto slow_body = body_due(c, limits);
    if ((owed && now - *owed > limits.head_timeout) || (slow_body && now > *slow_body)) {
      // Told why, where it can still be told.
      (c.transport.handshaking() || !c.out.empty() ? expired : late).push_back(id);
    } else if ((request_under_way && now - c.request_started > limits.request_timeout) ||
               (idle && now - c.idle_since > limits.idle_timeout) ||
               (!c.out.empty() && now - c.write_progress > limits.write_timeout)) {
      expired.push_back(id);
    } else if (c.phase == Phase::streaming && c.out.empty() && now - c.last_stream_write >= limits.stream_keep_alive) {
      keep_alive.push_back(id);
    }
  }
  for (std::uint64_t id : expired) close(id);
  for (std::uint64_t id : late) {
    // Closing may have let a newcomer take a stranger's place meanwhile.
    auto found = connections.find(id);
    if (found == connections.end()) continue;
    Connection& c = *found->second;
    c.in.clear();
    c.discard = 0;
    c.request = HttpRequest{};
    refuse(c, 408, true, now);
    flush(c, now);
  }
  for (std::uint64_t id : keep_alive) {
    auto found = connections.find(id);
    if (found == connections.end()) continue;
    Connection& c = *found->second;
    c.out += chunk(": keep-alive\n\n");
    c.last_stream_write = now;
    c.write_progress = now;
    flush(c, now);
  }
  next_sweep = Clock::time_point::max();
  if (listener_paused && listener_retry != Clock::time_point::max()) due_by(listener_retry);
  if (connections.empty()) return;
  due_by(now + shortest_timeout());
  for (const auto& [id, connection] : connections) due_by(deadline(*connection));
}

void ServerCore::close(std::uint64_t id) {
  auto found = connections.find(id);
  if (found == connections.end()) return;
  std::unique_ptr<Connection> c = std::move(found->second);
  connections.erase(found);
  if (c->phase == Phase::streaming) {
    --streams;
    c->source->set_waker({});
    if (c->on_end) c->on_end();
  }
  // Out of the epoll set before the descriptor closes: the set holds the open
  // socket, not the number, so a copy a forked child still holds would keep
  // reporting it (hang-up, readable) to a loop that no longer knows it.
  ::epoll_ctl(epoll.get(), EPOLL_CTL_DEL, c->transport.fd(), nullptr);
  c->transport.close();
  if (connections.empty()) {
    // The last connection's deadlines went with it.
    next_sweep = Clock::time_point::max();
    if (listener_paused && listener_retry != Clock::time_point::max()) due_by(listener_retry);
  }
  if (listener_paused && listener_retry == Clock::time_point::max()) {
    set_listening(true);
    accept_all(Clock::now());
  }
}

void ServerCore::shut_down() {
  std::vector<Completion> done;
  {
    std::lock_guard lock(mutex);
    accepting_answers = false;
    done.swap(completions);
    woken_streams.clear();
  }
  const auto now = Clock::now();
  for (Completion& completion : done) settle(completion, now);
  std::vector<std::uint64_t> ids;
  for (auto& [id, c] : connections) ids.push_back(id);
  for (std::uint64_t id : ids) {
    auto found = connections.find(id);
    if (found == connections.end()) continue;
    Connection& c = *found->second;
    // A request still awaited was taken up by work that may yet change
    // something: it is closed unanswered rather than told it was not done.
    if (c.phase == Phase::waiting) {
      close(id);
      continue;
    }
    if (c.phase == Phase::streaming) c.out += last_chunk;
    c.close_after_write = true;
    flush(c, now);  // one attempt: loopback buffers take a last answer whole
    close(id);
  }
  report_drained();
}

}  // namespace detail

void HttpReply::send(HttpResponse response) const {
  if (!state_->claim()) return;
  if (auto core = state_->core.lock()) {
    core->post(detail::Completion{.connection = state_->connection,
                                  .serial = state_->serial,
                                  .response = std::move(response),
                                  .stream = false,
                                  .source = nullptr,
                                  .on_end = {},
                                  .drop = false});
  }
}

void HttpReply::drop() const {
  if (!state_->claim()) return;
  if (auto core = state_->core.lock()) {
    core->post(detail::Completion{.connection = state_->connection,
                                  .serial = state_->serial,
                                  .response = {},
                                  .stream = false,
                                  .source = nullptr,
                                  .on_end = {},
                                  .drop = true});
  }
}

void HttpReply::stream(HttpResponse head, std::shared_ptr<EventSubscriber> source, std::function<void()> on_end) const {
  if (!state_->claim()) {
    if (on_end) on_end();
    return;
  }
  auto core = state_->core.lock();
  if (!core) {
    if (on_end) on_end();
    return;
  }
  core->post(detail::Completion{.connection = state_->connection,
                                .serial = state_->serial,
                                .response = std::move(head),
                                .stream = true,
                                .source = std::move(source),
                                .on_end = std::move(on_end),
                                .drop = false});
}

LoopbackHttpServer::LoopbackHttpServer(HttpRoutes& routes, HttpServerLimits limits)
    : core_(std::make_shared<detail::ServerCore>(routes, limits)) {}

LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

std::expected<std::uint16_t, std::string> LoopbackHttpServer::listen(std::uint16_t port) {
  auto bound = bind(port);
  if (bound) serve();
  return bound;
}

std::expected<std::uint16_t, std::string> LoopbackHttpServer::bind(std::uint16_t port) {
  if (core_->listener.valid()) return std::unexpected(std::string("The window shell is listening already."));
  auto bound = bind(HttpEndpoint{.address = "127.0.0.1", .port = port, .tls = nullptr, .admits = {}});
  if (!bound) return std::unexpected(fmt::format("The window shell could not listen on 127.0.0.1:{}.", port));
  return *bound;
}

std::expected<std::uint16_t, HttpBindError> LoopbackHttpServer::bind(HttpEndpoint endpoint) {
  detail::ServerCore& core = *core_;
  const auto failed = [&] {
    const int error = errno;
    core.listener.reset();
    return std::unexpected(HttpBindError{.text = std::system_category().message(error), .error = error});
  };
  if (core.listener.valid())
    return std::unexpected(HttpBindError{.text = "The server is listening already.", .error = 0});
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  if (::inet_pton(AF_INET, endpoint.address.c_str(), &address.sin_addr) != 1) {
    return std::unexpected(
        HttpBindError{.text = fmt::format("invalid IPv4 address: {}", endpoint.address), .error = 0});
  }
  core.listener = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!core.listener.valid()) return failed();
  const int on = 1;
  ::setsockopt(core.listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(core.listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(core.listener.get(), SOMAXCONN) != 0) {
    return failed();
  }
  core.tls = std::move(endpoint.tls);
  core.admits = std::move(endpoint.admits);
  return watch_listener(core);
}

std::expected<std::uint16_t, HttpBindError> LoopbackHttpServer::adopt(const LoopbackListener& listener) {
  detail::ServerCore& core = *core_;
  if (core.listener.valid())
    return std::unexpected(HttpBindError{.text = "The server is listening already.", .error = 0});
  core.listener = UniqueFd(::fcntl(listener.socket.get(), F_DUPFD_CLOEXEC, 0));
  const int flags = core.listener.valid() ? ::fcntl(core.listener.get(), F_GETFL) : -1;
  if (flags < 0 || ::fcntl(core.listener.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    const int error = errno;
    core.listener.reset();
    return std::unexpected(HttpBindError{.text = std::system_category().message(error), .error = error});
  }
  return watch_listener(core);
}

std::expected<std::uint16_t, HttpBindError> LoopbackHttpServer::watch_listener(detail::ServerCore& core) {
  const auto failed = [&] {
    const int error = errno;
    core.listener.reset();
    return std::unexpected(HttpBindError{.text = std::system_category().message(error), .error = error});
  };
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(core.listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return failed();

  core.epoll = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
  core.wake = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!core.epoll.valid() || !core.wake.valid()) return failed();
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = detail::listener_key;
  ::epoll_ctl(core.epoll.get(), EPOLL_CTL_ADD, core.listener.get(), &event);
  event.data.u64 = detail::wake_key;
  ::epoll_ctl(core.epoll.get(), EPOLL_CTL_ADD, core.wake.get(), &event);
  return ntohs(address.sin_port);
}

void LoopbackHttpServer::serve() {
  detail::ServerCore& core = *core_;
  if (core.thread.joinable() || !core.listener.valid()) return;
  core.serving = true;
  core.thread = std::thread([&core] {
    support::name_current_thread("bm-shell-http");
    // OpenSSL writes to its sockets without MSG_NOSIGNAL: a client gone
    // mid-answer must fail the write, not end the process. The signal stays
    // pending on this thread alone, which starts no process.
    sigset_t broken_pipe;
    ::sigemptyset(&broken_pipe);
    ::sigaddset(&broken_pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
    core.run();
  });
}

void LoopbackHttpServer::begin_stop() {
  detail::ServerCore& core = *core_;
  if (core.draining.exchange(true)) return;
  // The thread, woken, finds whether anything is under way. It may be the
  // caller (a command answered where it is dispatched can begin the stop).
  if (core.wake.valid()) core.wake_up();
}

bool LoopbackHttpServer::drain() {
  begin_stop();
  detail::ServerCore& core = *core_;
  if (!core.serving.load()) return true;
  std::unique_lock lock(core.mutex);
  return core.drain_settled.wait_for(lock, core.limits.drain_timeout, [&] { return core.drain_over; });
}

void LoopbackHttpServer::stop() {
  detail::ServerCore& core = *core_;
  if (!core.thread.joinable()) {
    core.listener.reset();  // bound but never served: its backlog is refused
    return;
  }
  core.stopping = true;
  core.signal();
  core.thread.join();
  core.connections.clear();
  ::epoll_ctl(core.epoll.get(), EPOLL_CTL_DEL, core.listener.get(), nullptr);
  core.listener.reset();
}

}  // namespace brindlemoor::platform
