#include "companion/companion_server.hpp"

#include "companion/companion_network_address.hpp"
#include "companion/companion_response.hpp"
#include "support/bounded_queue.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

namespace brindlemoor::companion {

struct CompanionQueue {
  support::BoundedQueue<CompanionRequest> requests{companion_queue_capacity};
  std::mutex workers_mutex;
  std::size_t running_workers = 0;

  // The last worker to end disconnects the queue, which ends the dispatcher.
  void worker_ended() {
    std::lock_guard lock(workers_mutex);
    if (--running_workers == 0) requests.close_sending();
  }
};

namespace {

using namespace std::chrono_literals;

constexpr auto idle_poll = 20ms;
constexpr auto request_time = 5s;
constexpr auto dispatcher_wait = 250ms;

std::string system_text(int error) { return std::system_category().message(error); }

void set_time_out(int socket, int option, std::chrono::milliseconds time_out) {
  const timeval value{.tv_sec = 0, .tv_usec = static_cast<suseconds_t>(time_out.count() * 1000)};
  static_cast<void>(::setsockopt(socket, SOL_SOCKET, option, &value, sizeof value));
}

// Blocking, so OpenSSL can work on the socket directly; the time-outs wake
// reads and writes often enough to watch the stop flag and the deadline.
void prepare_accepted_socket(int socket) {
  const int flags = ::fcntl(socket, F_GETFL);
  if (flags >= 0) static_cast<void>(::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK));
  set_time_out(socket, SO_RCVTIMEO, 100ms);
  set_time_out(socket, SO_SNDTIMEO, 250ms);
}

std::expected<CompanionRequest, std::uint16_t> read_request(CompanionConnection& connection,
                                                            const std::atomic<bool>& stop) {
  const auto deadline = std::chrono::steady_clock::now() + request_time;
  std::string buffer;
  std::size_t head_end = 0;
  for (;;) {
    if (const auto end = buffer.find("\r\n\r\n"); buffer.size() >= 4 && end != std::string::npos) {
      head_end = end + 4;
      break;
    }
    if (buffer.size() >= companion_head_limit) return std::unexpected(std::uint16_t{431});
    if (auto read = read_companion_tls_bytes(connection, buffer, stop, deadline); !read)
      return std::unexpected(read.error());
  }
  if (head_end > companion_head_limit) return std::unexpected(std::uint16_t{431});
  auto head = read_companion_request_head(std::string_view(buffer).substr(0, head_end));
  if (!head) return std::unexpected(head.error());
  while (buffer.size() < head_end + head->body_length)
    if (auto read = read_companion_tls_bytes(connection, buffer, stop, deadline); !read)
      return std::unexpected(read.error());
  CompanionRequest request;
  request.method = std::move(head->method);
  request.path = std::move(head->path);
  request.headers = std::move(head->headers);
  request.body = buffer.substr(head_end, head->body_length);  // pipelined bytes after it are ignored
  return request;
}

void answer_worker_error(CompanionConnection& connection, std::uint16_t status) {
  // Even a request cut short by the stop flag gets its 408.
  const std::atomic<bool> not_stopped{false};
  static_cast<void>(write_companion_bytes_before_deadline(connection, not_stopped,
                                                          std::chrono::steady_clock::now() + request_time,
                                                          companion_worker_error_response(status)));
  connection.close_gracefully();
}

void serve_connection(int socket, SSL_CTX* tls, const std::shared_ptr<std::atomic<bool>>& stop, CompanionQueue& queue) {
  if (!companion_connection_is_local(socket)) {
    ::close(socket);
    return;
  }
  prepare_accepted_socket(socket);
  auto connection = CompanionConnection::accept(socket, tls);
  if (!connection) return;
  auto request = read_request(*connection, *stop);
  if (!request) {
    answer_worker_error(*connection, request.error());
    return;
  }
  request->connection = std::move(connection);
  request->stop_flag = stop;
  // A full queue closes the connection unanswered: the phone retries later.
  static_cast<void>(queue.requests.try_push(std::move(*request)));
}

void run_companion_http_worker(std::size_t number, int listener, SSL_CTX* tls, std::shared_ptr<std::atomic<bool>> stop,
                               std::shared_ptr<CompanionQueue> queue) {
  const std::string name = fmt::format("bm-companion-{}", number);
  ::pthread_setname_np(::pthread_self(), name.c_str());
  while (!stop->load()) {
    const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        std::this_thread::sleep_for(idle_poll);
        continue;
      }
      // A connection that was reset before it could be taken, or a signal, is no fault of the listener.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    serve_connection(socket, tls, stop, *queue);
  }
  queue->worker_ended();
}

std::unexpected<CompanionStartError> start_error(int error) {
  return std::unexpected(CompanionStartError{system_text(error), error == EADDRINUSE});
}

std::expected<int, CompanionStartError> bind_listener(std::string_view host, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, std::string(host).c_str(), &address.sin_addr) != 1)
    return std::unexpected(CompanionStartError{fmt::format("invalid IPv4 address: {}", host)});
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return start_error(errno);
  const int on = 1;
  static_cast<void>(::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on));
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, SOMAXCONN) != 0) {
    const int error = errno;
    ::close(listener);
    return start_error(error);
  }
  return listener;
}

}  // namespace

CompanionServerHandle::~CompanionServerHandle() {
  worker_stop_->store(true);
  for (auto& worker : workers_) worker.join();
  if (queue_) queue_->requests.close_receiving();
  if (listener_ >= 0) ::close(listener_);
}

std::expected<std::shared_ptr<CompanionServerHandle>, CompanionStartError> start_companion_workers(
    std::string_view host, std::uint16_t port, std::shared_ptr<SSL_CTX> tls) {
  auto listener = bind_listener(host, port);
  if (!listener) return std::unexpected(listener.error());
  std::shared_ptr<CompanionServerHandle> handle(new CompanionServerHandle());
  handle->listener_ = *listener;
  handle->tls_ = std::move(tls);
  handle->queue_ = std::make_shared<CompanionQueue>();
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(*listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return start_error(errno);
  handle->port_ = ntohs(bound.sin_port);
  try {
    for (std::size_t number = 0; number < companion_worker_count; ++number) {
      {
        std::lock_guard lock(handle->queue_->workers_mutex);
        ++handle->queue_->running_workers;
      }
      handle->workers_.emplace_back(run_companion_http_worker, number, handle->listener_, handle->tls_.get(),
                                    handle->worker_stop_, handle->queue_);
    }
  } catch (const std::system_error& error) {
    {
      std::lock_guard lock(handle->queue_->workers_mutex);
      --handle->queue_->running_workers;
    }
    // The handle's release stops and joins the workers already started.
    return std::unexpected(CompanionStartError{error.what()});
  }
  return handle;
}

void run_companion_listener(const std::atomic<bool>& server_stop, std::shared_ptr<CompanionServerHandle> handle,
                            const CompanionRouter& route) {
  while (!server_stop.load()) {
    auto waited = handle->queue_->requests.pop_until(std::chrono::steady_clock::now() + dispatcher_wait);
    if (waited.closed) return;
    if (!waited.item) continue;
    if (server_stop.load()) return;  // the request closes unanswered
    route(std::move(*waited.item));
  }
}

}  // namespace brindlemoor::companion
