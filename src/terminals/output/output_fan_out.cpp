#include "terminals/output/output_fan_out.hpp"

#include <algorithm>
#include <utility>

namespace brindlemoor::terminals {

std::size_t OutputSubscriber::next_read(std::uint64_t /*end*/, std::size_t /*carry*/, std::size_t most) { return most; }

void OutputSubscriber::deliver(std::string_view /*text*/, const std::function<void()>& /*before_waiting*/) {}

void OutputFanOut::subscribe(std::shared_ptr<OutputSubscriber> subscriber) {
  takes_text_ = takes_text_ || subscriber->takes_text();
  subscribers_.push_back(std::move(subscriber));
}

std::size_t OutputFanOut::next_read(std::uint64_t end, std::size_t carry, std::size_t most) const {
  // Each is asked with what the ones before allowed, so that a later one
  // waits only for room in the read that will be made.
  for (const auto& subscriber : subscribers_) most = std::min(most, subscriber->next_read(end, carry, most));
  return most;
}

void OutputFanOut::hand_over(std::string_view text, const std::function<void()>& before_waiting) const {
  if (text.empty()) return;
  for (const auto& subscriber : subscribers_) {
    if (subscriber->takes_text()) subscriber->deliver(text, before_waiting);
  }
}

void OutputFanOut::reader_pauses() const {
  for (const auto& subscriber : subscribers_) subscriber->reader_pauses();
}

void OutputFanOut::end() const {
  for (const auto& subscriber : subscribers_) subscriber->output_ended();
}

void OutputFanOut::let_go() const {
  for (const auto& subscriber : subscribers_) subscriber->let_go();
}

}  // namespace brindlemoor::terminals
