#pragma once
// The three threads of a language-server session: a writer feeding the
// server's standard input from the writer queue, a reader turning its
// standard output into messages, and one collecting its standard error.
// They touch no session state; everything passes through the two queues.

#include "lsp/jsonrpc_framing.hpp"
#include "platform/process/unique_fd.hpp"

#include <memory>

namespace brindlemoor::lsp {

// Until the queue is closed and empty, or a write fails; then closes the
// server's standard input.
void run_lsp_writer_thread(std::shared_ptr<LspWriterQueue> queue, std::shared_ptr<LspInboundChannel> inbound,
                           platform::UniqueFd standard_input);

// Until end of stream, a read error or a framing error.
void run_lsp_stdout_reader(std::shared_ptr<LspInboundChannel> inbound, platform::UniqueFd standard_output);

// Until end of stream; then hands over the start of the last 64 KiB written.
void run_lsp_stderr_reader(std::shared_ptr<LspInboundChannel> inbound, platform::UniqueFd standard_error);

struct LspStreams {
  platform::UniqueFd standard_input;
  platform::UniqueFd standard_output;
  platform::UniqueFd standard_error;
};

// Starts the three threads detached: standard-output reader, standard-error
// reader, writer. Each ends by itself.
void start_lsp_stream_threads(LspStreams streams, std::shared_ptr<LspWriterQueue> queue,
                              std::shared_ptr<LspInboundChannel> inbound);

}  // namespace brindlemoor::lsp
