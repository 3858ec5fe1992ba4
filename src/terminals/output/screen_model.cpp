#include "terminals/output/screen_model.hpp"

#include <algorithm>

namespace brindlemoor::terminals {

ScreenSize phone_screen_size(std::size_t columns, std::size_t rows) {
  return {.columns = columns > 0 ? std::clamp<std::size_t>(columns, 24, 240) : 120,
          .rows = rows > 0 ? std::clamp<std::size_t>(rows, 8, 100) : 40};
}

ScreenModel::ScreenModel(std::size_t columns, std::size_t rows, std::string_view earlier_output,
                         std::chrono::milliseconds rejudge_interval)
    : screen_(columns, rows), rejudge_interval_(rejudge_interval) {
  fit_phone_screen_locked({columns, rows});
  screen_.feed(earlier_output);
  if (phone_screen_) phone_screen_->feed(earlier_output);
}

void ScreenModel::fit_phone_screen_locked(ScreenSize size) {
  const ScreenSize phone = phone_screen_size(size.columns, size.rows);
  if (phone == size) {
    phone_screen_.reset();
    return;
  }
  if (!phone_screen_) phone_screen_.emplace(screen_);
  phone_screen_->resize(phone.columns, phone.rows);
}

void ScreenModel::begin_at(std::uint64_t offset) {
  std::lock_guard lock(mutex_);
  drawn_to_ = offset;
  pending_submits_.clear();
}

void ScreenModel::take(std::string_view text) {
  std::lock_guard lock(mutex_);
  undrawn_.append(text);
  if (undrawn_.size() >= undrawn_limit) draw_locked();
}

void ScreenModel::draw_locked() {
  feed_locked(undrawn_);
  if (phone_screen_) phone_screen_->feed(undrawn_);
  undrawn_.clear();
}

void ScreenModel::feed_locked(std::string_view text) {
  while (!pending_submits_.empty() && pending_submits_.front() - drawn_to_ <= text.size()) {
    const auto before = static_cast<std::size_t>(pending_submits_.front() - drawn_to_);
    screen_.feed(text.substr(0, before));
    text.remove_prefix(before);
    drawn_to_ += before;
    screen_.mark_input_submitted();
    pending_submits_.pop_front();
  }
  screen_.feed(text);
  drawn_to_ += text.size();
}

void ScreenModel::resize(std::size_t columns, std::size_t rows) {
  std::lock_guard lock(mutex_);
  // What came before the resize was drawn at the size before it.
  draw_locked();
  fit_phone_screen_locked({columns, rows});
  screen_.resize(columns, rows);
}

void ScreenModel::note_submitted(std::uint64_t offset) {
  std::lock_guard lock(mutex_);
  if (offset <= drawn_to_) {
    screen_.mark_input_submitted();
  } else if (pending_submits_.empty() || pending_submits_.back() < offset) {
    // A second submit at the same place marks nothing more.
    pending_submits_.push_back(offset);
  }
}

bool ScreenModel::judge_locked(const std::function<bool(const ScreenText&)>& judge,
                               std::chrono::steady_clock::time_point now) {
  draw_locked();
  if (judged_version_ != screen_.version()) {
    judgement_ = judge(screen_.text_for_prompts());
    judged_version_ = screen_.version();
    judged_at_ = now;
  }
  return judgement_;
}

bool ScreenModel::judged(const std::function<bool(const ScreenText&)>& judge) {
  std::lock_guard lock(mutex_);
  return judge_locked(judge, std::chrono::steady_clock::now());
}

bool ScreenModel::judged_at_pace(const std::function<bool(const ScreenText&)>& judge) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  const bool changed = !undrawn_.empty() || judged_version_ != screen_.version();
  // Too soon after the last look: the judgement that stands is given, and
  // one is owed whatever other looks judge meanwhile.
  judgement_owed_ = changed && judged_version_ && now < judged_at_ + rejudge_interval_;
  if (!judgement_owed_) judge_locked(judge, now);
  paced_judgement_ = judgement_;
  return judgement_;
}

std::optional<std::chrono::steady_clock::time_point> ScreenModel::judgement_owed_at() const {
  std::lock_guard lock(mutex_);
  if (!judgement_owed_) return std::nullopt;
  return judged_at_ + rejudge_interval_;
}

bool ScreenModel::owed_judgement_differs(const std::function<bool(const ScreenText&)>& judge) {
  std::lock_guard lock(mutex_);
  if (!judgement_owed_) return false;
  judgement_owed_ = false;
  return judge_locked(judge, std::chrono::steady_clock::now()) != paced_judgement_;
}

ScreenText ScreenModel::text_for_prompts() {
  std::lock_guard lock(mutex_);
  draw_locked();
  return screen_.text_for_prompts();
}

TerminalScreen ScreenModel::phone_screen() {
  std::lock_guard lock(mutex_);
  draw_locked();
  return phone_screen_ ? *phone_screen_ : screen_;
}

}  // namespace brindlemoor::terminals
