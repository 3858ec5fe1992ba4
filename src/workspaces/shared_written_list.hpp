#pragma once
// A list that never changes, shared by every copy, with its compact JSON text
// written once by `Write`. The parts of a snapshot that stay the same from one
// answer to the next are kept this way, so that an answer copies no tree and
// writes none of their text again.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/json_text_writer.hpp"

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
    support::JsonTextWriter out(kept->text);
    out.begin_array();
    for (const auto& value : kept->values) Write(out, value);
    out.end_array();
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

  std::shared_ptr<const Kept> kept_;
};

}  // namespace brindlemoor::workspaces
