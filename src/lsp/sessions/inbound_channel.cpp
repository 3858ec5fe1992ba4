#include "lsp/sessions/inbound_channel.hpp"

#include "lsp/sessions/stream_threads.hpp"

namespace brindlemoor::lsp {

LspInboundChannel::LspInboundChannel(std::size_t capacity, std::shared_ptr<LspArrivalSignal> arrivals)
    : Queue(capacity), arrivals_(arrivals ? std::move(arrivals) : std::make_shared<LspArrivalSignal>()) {}

LspInboundChannel::~LspInboundChannel() { stop_stream_threads(); }

LspInboundChannel::Offer LspInboundChannel::try_push(LspReaderMessage item) {
  const auto offer = Queue::try_push(std::move(item));
  if (offer == Offer::placed) arrivals_->signal();
  return offer;
}

LspInboundChannel::Offer LspInboundChannel::push(LspReaderMessage item) {
  const auto offer = Queue::push(std::move(item));
  if (offer == Offer::placed) arrivals_->signal();
  return offer;
}

void LspInboundChannel::adopt_stream_threads(std::unique_ptr<LspStreamThreads> threads) {
  std::lock_guard lock(threads_mutex_);
  threads_ = std::move(threads);
}

void LspInboundChannel::stop_stream_threads() {
  std::unique_ptr<LspStreamThreads> threads;
  {
    std::lock_guard lock(threads_mutex_);
    threads = std::move(threads_);
  }
  if (!threads) return;
  // A reader waiting for room would never see its stop.
  close_receiving();
  threads.reset();
}

}  // namespace brindlemoor::lsp
