#include "lsp/sessions/stream_threads.hpp"

#include "fixtures/fake_language_server.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process/job_object.hpp"
#include "platform/process/pipe.hpp"
#include "platform/process/program_search.hpp"

#include "lsp/lsp_test_support.hpp"
#include "lsp/sessions/server_peer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace brindlemoor::lsp {
namespace {

using nlohmann::json;
using Kind = LspReaderMessage::Kind;

using testing::frame;

void write_bytes(const platform::UniqueFd& fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto count = ::write(fd.get(), bytes.data(), bytes.size());
    ASSERT_GT(count, 0);
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

// What the threads sent until `ends` ends (exited, failed, or also messages of
// `also_ending`) arrived, or a generous safety limit passed.
std::vector<LspReaderMessage> collect_until_end(LspInboundChannel& inbound, std::size_t ends = 1,
                                                std::optional<Kind> also_ending = std::nullopt) {
  std::vector<LspReaderMessage> received;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ends > 0 && std::chrono::steady_clock::now() < limit) {
    auto waited = inbound.pop_until(limit);
    if (!waited.item) continue;
    const auto kind = waited.item->kind;
    if (kind == Kind::exited || kind == Kind::failed || kind == also_ending) --ends;
    received.push_back(std::move(*waited.item));
  }
  return received;
}

std::string read_to_end(const platform::UniqueFd& fd) {
  std::string out;
  char block[4096];
  while (true) {
    const auto count = ::read(fd.get(), block, sizeof block);
    if (count <= 0) return out;
    out.append(block, static_cast<std::size_t>(count));
  }
}

// The session's threads over bare pipes: the test writes the server's output
// itself, in the pieces it chooses, and its requests go through the peer.
struct PipedServer {
  PipedServer() {
    auto input = platform::make_pipe();
    auto output = platform::make_pipe();
    auto error = platform::make_pipe();
    EXPECT_TRUE(input && output && error);
    server_input = std::move(input->read);
    server_output = std::move(output->write);
    server_error = std::move(error->write);
    EXPECT_TRUE(start_lsp_stream_threads({std::move(input->write), std::move(output->read), std::move(error->read)},
                                         queue, inbound, peer));
  }

  std::shared_ptr<LspWriterQueue> queue = std::make_shared<LspWriterQueue>(lsp_writer_queue_capacity);
  std::shared_ptr<LspInboundChannel> inbound = std::make_shared<LspInboundChannel>(lsp_inbound_capacity);
  std::shared_ptr<jsonrpc::Peer> peer = make_language_server_peer(queue, inbound);
  platform::UniqueFd server_input;
  platform::UniqueFd server_output;
  platform::UniqueFd server_error;
};

TEST(LspStdoutReader, FramesSplitAndJoinedAtAnyPointReachThePeerWholeThenTheEnd) {
  PipedServer server;
  auto first = server.peer->request("first", nullptr);
  auto second = server.peer->request("second", nullptr);
  ASSERT_TRUE(first && second);

  // The answers out of order, with diagnostics between them.
  const auto bytes = frame(R"({"id":2,"result":[1,2]})") +
                     frame(R"({"method":"textDocument/publishDiagnostics","params":{}})") +
                     frame(R"({"id":1,"result":{}})");
  std::size_t written = 0;
  for (const std::size_t cut : {3U, 17U, 40U, 41U, 90U}) {
    write_bytes(server.server_output, std::string_view(bytes).substr(written, cut - written));
    written = cut;
  }
  write_bytes(server.server_output, std::string_view(bytes).substr(90));
  server.server_output.reset();
  server.server_error.reset();

  auto received = collect_until_end(*server.inbound);
  ASSERT_EQ(received.size(), 2U);
  EXPECT_EQ(received[0].message["method"], "textDocument/publishDiagnostics");
  EXPECT_EQ(received[1].kind, Kind::exited);
  EXPECT_EQ(first->take(), json::object());
  EXPECT_EQ(second->take(), json({1, 2}));
}

TEST(LspStdoutReader, ABrokenFrameEndsTheReaderWithItsFailureAndFailsWhatIsPending) {
  struct Case {
    std::string bytes;
    std::string failure;
  };
  const std::vector<Case> cases{
      {"content-length: 2\r\n\r\n{}", "language server frame has invalid Content-Length"},
      {"Content-Length: 2097153\r\n\r\n", "language server message exceeds the 2MiB limit"},
      {"Content-Length: 2\xFF\r\n\r\n{}", "language server headers are not UTF-8"},
      {"Content-Length: 3\r\n\r\nnot", "language server message is invalid JSON"},
      {"Content-Length: 3\r\n\r\n\"\xFF\"", "language server message is invalid JSON"},
      {"Content-Length: 0\r\n\r\n", "language server message is invalid JSON"},
  };
  for (const auto& [bytes, failure] : cases) {
    PipedServer server;
    auto pending = server.peer->request("hover", nullptr);
    ASSERT_TRUE(pending);
    write_bytes(server.server_output, bytes);
    // Ends without waiting for the end of the stream.
    auto received = collect_until_end(*server.inbound);
    ASSERT_EQ(received.size(), 1U) << failure;
    EXPECT_EQ(received[0].kind, Kind::failed);
    EXPECT_EQ(received[0].text, failure);
    const auto failed = pending->take();
    ASSERT_FALSE(failed) << failure;
    EXPECT_EQ(failed.error().code, jsonrpc::peer_closed);
  }
}

TEST(LspWriterThread, FramesQueuedBeforeTheStopAreWrittenBeforeStandardInputCloses) {
  auto pipe = platform::make_pipe();
  ASSERT_TRUE(pipe);
  auto queue = std::make_shared<LspWriterQueue>(lsp_writer_queue_capacity);
  auto inbound = std::make_shared<LspInboundChannel>(lsp_inbound_capacity);
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    auto encoded = encode_jsonrpc_message(i, "m", std::string(3000, 'x'));
    expected += *encoded;
    ASSERT_TRUE(send_to_language_server_writer(*queue, std::move(*encoded)));
  }
  queue->close_sending();
  // More than a pipe holds: the writer must still be writing when the reader starts.
  std::thread writer(run_lsp_writer_thread, queue, inbound, std::move(pipe->write));
  EXPECT_EQ(read_to_end(pipe->read), expected);
  writer.join();
  EXPECT_FALSE(inbound->try_pop());
}

TEST(LspWriterThread, AServerThatHasGoneFailsTheWriteWithoutEndingTheApplication) {
  auto pipe = platform::make_pipe();
  ASSERT_TRUE(pipe);
  pipe->read.reset();
  auto queue = std::make_shared<LspWriterQueue>(lsp_writer_queue_capacity);
  auto inbound = std::make_shared<LspInboundChannel>(lsp_inbound_capacity);
  ASSERT_TRUE(send_lsp_notification(queue.get(), "initialized", json::object()));
  std::thread writer(run_lsp_writer_thread, queue, inbound, std::move(pipe->write));
  writer.join();

  auto received = collect_until_end(*inbound);
  ASSERT_EQ(received.size(), 1U);
  EXPECT_EQ(received[0].text, "language server stdin failed: Broken pipe");
  EXPECT_EQ(send_lsp_notification(queue.get(), "x", nullptr),
            std::unexpected(std::string("language server write queue is unavailable: sending on a closed channel")));
}

// The fake server as a child, its three streams on the session's threads.
struct FakeServer {
  explicit FakeServer(const json& script) {
    const auto script_path = brindlemoor::testing::write_fake_language_server_script(dir.path(), script);
    auto input = platform::make_pipe();
    auto output = platform::make_pipe();
    auto error = platform::make_pipe();
    const auto node = platform::find_in_search_path("node", std::getenv("PATH"));
    EXPECT_TRUE(input && output && error && node);
    platform::ChildProcessSpec spec;
    spec.program = *node;
    spec.argv = {"node", brindlemoor::testing::fake_language_server_script().string()};
    spec.working_folder = dir.path();
    spec.environment = {{"FAKE_LSP_SCRIPT", script_path.string()}, {"FAKE_LSP_LOG", (dir / "log.jsonl").string()}};
    spec.standard_input = input->read.get();
    spec.standard_output = output->write.get();
    spec.standard_error = error->write.get();
    auto started = platform::start_process_in_job(spec);
    EXPECT_TRUE(started);
    job.emplace(std::move(*started));
    start_lsp_stream_threads({std::move(input->write), std::move(output->read), std::move(error->read)}, queue, inbound,
                             peer);
  }

  brindlemoor::testing::TempDir dir;
  std::shared_ptr<LspWriterQueue> queue = std::make_shared<LspWriterQueue>(lsp_writer_queue_capacity);
  std::shared_ptr<LspInboundChannel> inbound = std::make_shared<LspInboundChannel>(lsp_inbound_capacity);
  std::shared_ptr<jsonrpc::Peer> peer = make_language_server_peer(queue, inbound);
  std::optional<platform::JobObject> job;
};

TEST(LspStreamThreads, AServerAnswersThroughThePeerAndSeesTheEndOfItsInput) {
  FakeServer server(json::parse(R"({"methods": {"initialize": [
      {"send": {"jsonrpc": "2.0", "id": "$id", "result": {"capabilities": {}}}}]}})"));
  EXPECT_EQ(server.peer->call("initialize", {{"processId", nullptr}},
                              std::chrono::steady_clock::now() + std::chrono::seconds(30)),
            json({{"capabilities", json::object()}}));

  ASSERT_TRUE(send_lsp_notification(server.queue.get(), "exit", nullptr));
  server.queue->close_sending();
  auto received = collect_until_end(*server.inbound);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back().kind, Kind::exited);
  const auto log = brindlemoor::testing::read_fake_language_server_log(server.dir / "log.jsonl");
  ASSERT_EQ(log.size(), 3U);
  EXPECT_EQ(log[0]["method"], "initialize");
  EXPECT_EQ(log[1], json({{"jsonrpc", "2.0"}, {"method", "exit"}, {"params", nullptr}}));
  EXPECT_EQ(log[2], json({{"end", "stdin"}}));
}

TEST(LspStreamThreads, StandardErrorKeepsTheStartOfItsLastSixtyFourKibibytes) {
  FakeServer server(json::parse(R"({"atStart": [{"stderr": 102400}, {"exit": 0}]})"));
  // Standard output ends (exited) and standard error is handed over, in either order.
  auto received = collect_until_end(*server.inbound, 2, Kind::standard_error);
  std::vector<std::string> texts;
  for (const auto& message : received) {
    if (message.kind == Kind::standard_error) texts.push_back(message.text);
  }
  ASSERT_EQ(texts.size(), 1U);
  // 100 KiB in blocks of 1 KiB lettered A, B, …: the last 64 KiB start at block 36, "K".
  std::string expected;
  for (char letter = 'K'; letter <= 'R'; ++letter) expected += std::string(1024, letter);
  EXPECT_TRUE(texts[0] == expected) << texts[0].substr(0, 100);
}

TEST(LspStreamThreads, AServerRequestIsAnsweredAsItArrivesWithoutBeingHandedOn) {
  FakeServer server(json::parse(R"({"atStart": [
      {"send": {"jsonrpc": "2.0", "id": 7, "method": "workspace/configuration", "params": {"items": [{}, {}]}}},
      {"send": {"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics", "params": {}}}]})"));
  // The notification comes after the request, so by its arrival the reply is queued.
  auto first = server.inbound->pop_until(std::chrono::steady_clock::now() + std::chrono::seconds(30));
  ASSERT_TRUE(first.item);
  EXPECT_EQ(first.item->message["method"], "textDocument/publishDiagnostics");

  ASSERT_TRUE(send_lsp_notification(server.queue.get(), "exit", nullptr));
  server.queue->close_sending();
  collect_until_end(*server.inbound);
  const auto log = brindlemoor::testing::read_fake_language_server_log(server.dir / "log.jsonl");
  ASSERT_GE(log.size(), 2U);
  EXPECT_EQ(log[0], json({{"id", 7}, {"jsonrpc", "2.0"}, {"result", {nullptr, nullptr}}}));
  EXPECT_EQ(log[1]["method"], "exit");
}

TEST(LspStreamThreads, StoppingThemEndsEveryThreadWhileTheServerStillRuns) {
  FakeServer server(json::parse(
      R"({"atStart": [{"send": {"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics", "params": {}}}]})"));
  ASSERT_TRUE(server.inbound->pop_until(std::chrono::steady_clock::now() + std::chrono::seconds(30)).item);
  // The server waits for input that never comes: only the stop can end the readers.
  server.inbound->stop_stream_threads();
  EXPECT_EQ(server.inbound->try_push({}), LspInboundChannel::Offer::closed);
  EXPECT_EQ(send_lsp_notification(server.queue.get(), "x", nullptr),
            std::unexpected(std::string("language server write queue is unavailable: sending on a closed channel")));
}

}  // namespace
}  // namespace brindlemoor::lsp
