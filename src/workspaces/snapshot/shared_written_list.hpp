#pragma once
// A list that never changes, shared by every copy, with its compact JSON text
// written once by `Write`. The parts of a snapshot that stay the same from one
// answer to the next are kept this way, so that an answer copies no tree and
// writes none of their text again.

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/json/json_text_writer.hpp"

namespace brindlemoor::workspaces {

template <class Item, void (*Write)(support::JsonTextWriter&, const Item&)>
class SharedWrittenList {
 public:
  using Values = std::vector<Item>;

  SharedWrittenList() : kept_(none()) {}
  SharedWrittenList(std::initializer_list<Item> values) : SharedWrittenList(Values(values)) {}
  explicit SharedWrittenList(Values values) {
    auto kept = std::make_shared<Kept>();
    kept->values = std::move(values);
    // A list is mostly written again after a commit changed little of it, so
    // the text written last is the best guess at this one's size; an eighth
    // more takes what was added. Room for it up front spares a text of
    // megabytes being copied at every growth.
    const std::size_t last = last_size.load(std::memory_order_relaxed);
    kept->text.reserve(last + last / 8);
    support::JsonTextWriter out(kept->text);
    out.begin_array();
    for (const auto& value : kept->values) Write(out, value);
    out.end_array();
    last_size.store(kept->text.size(), std::memory_order_relaxed);
    kept_ = std::move(kept);
  }

  std::size_t size() const { return kept_->values.size(); }
  bool empty() const { return kept_->values.empty(); }
  const Item& operator[](std::size_t at) const { return kept_->values[at]; }
  typename Values::const_iterator begin() const { return kept_->values.cbegin(); }
  typename Values::const_iterator end() const { return kept_->values.cend(); }

  // The whole list as one compact JSON array.
  const std::string& text() const { return kept_->text; }

 private:
  struct Kept {
    Values values;
    std::string text;
  };
  // Every empty list made without values shares one.
  static const std::shared_ptr<const Kept>& none() {
    static const auto empty = std::make_shared<const Kept>(Kept{{}, "[]"});
    return empty;
  }

  static inline std::atomic<std::size_t> last_size{0};

  std::shared_ptr<const Kept> kept_;
};

}  // namespace brindlemoor::workspaces
