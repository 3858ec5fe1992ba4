#pragma once
// The three threads of a language-server session: a writer feeding the
// server's standard input with what the writer queue holds (senders write
// there themselves while it holds nothing), a reader feeding its
// standard output to the session's peer, and one collecting its standard
// error. They touch no session state; everything passes through the two
// queues and the peer, which answers the server's own requests at once.

#include "jsonrpc/peer.hpp"
#include "lsp/sessions/jsonrpc_framing.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/threads/owned_thread.hpp"

#include <expected>
#include <memory>
#include <string>

namespace brindlemoor::lsp {

// Until the queue is closed and empty, or a write fails; then closes the
// server's standard input.
void run_lsp_writer_thread(std::shared_ptr<LspWriterQueue> queue, std::shared_ptr<LspInboundChannel> inbound,
                           platform::UniqueFd standard_input);

// Until end of stream; then hands over the start of the last 64 KiB written.
void run_lsp_stderr_reader(std::shared_ptr<LspInboundChannel> inbound, platform::UniqueFd standard_error);

struct LspStreams {
  platform::UniqueFd standard_input;
  platform::UniqueFd standard_output;
  platform::UniqueFd standard_error;
};

// The running threads of one session. Dropping them asks each to stop, which
// wakes it from any wait on its stream or queue, and joins it.
struct LspStreamThreads {
  platform::UniqueFd stop_signal;  // an eventfd; outlives the threads below
  support::OwnedThread writer;
  support::OwnedThread standard_output;
  support::OwnedThread standard_error;
};

// Starts the three threads and hands them to `inbound`, which keeps them
// until it stops them or goes; each also ends by itself with its stream. The
// server's output is fed to `peer`, which the end of the output (or its
// fault) closes; `inbound` hears why.
std::expected<void, std::string> start_lsp_stream_threads(LspStreams streams, std::shared_ptr<LspWriterQueue> queue,
                                                          std::shared_ptr<LspInboundChannel> inbound,
                                                          std::shared_ptr<jsonrpc::Peer> peer);

}  // namespace brindlemoor::lsp
