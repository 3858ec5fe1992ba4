#pragma once
// A list of JSON values that never changes, shared by every copy, with its
// compact text written once. The agent catalogue and the terminal profiles
// are the same for every snapshot until the search path changes: copying
// their trees and writing them out again for each answer was a good part of
// a snapshot's allocations.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json_text_writer.hpp"

namespace brindlemoor::workspaces {

class SharedJsonList {
 public:
  using Values = std::vector<nlohmann::ordered_json>;

  SharedJsonList() : kept_(none()) {}
  SharedJsonList(std::initializer_list<nlohmann::ordered_json> values) : SharedJsonList(Values(values)) {}
  explicit SharedJsonList(Values values) {
    auto kept = std::make_shared<Kept>();
    kept->values = std::move(values);
    support::JsonTextWriter out(kept->text);
    out.begin_array();
    for (const auto& value : kept->values) out.value(value);
    out.end_array();
    kept_ = std::move(kept);
  }

  std::size_t size() const { return kept_->values.size(); }
  bool empty() const { return kept_->values.empty(); }
  const nlohmann::ordered_json& operator[](std::size_t at) const { return kept_->values[at]; }
  Values::const_iterator begin() const { return kept_->values.cbegin(); }
  Values::const_iterator end() const { return kept_->values.cend(); }

  // The whole list as one compact JSON array, as JsonTextWriter writes it.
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
