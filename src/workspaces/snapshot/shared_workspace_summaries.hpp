#pragma once
// Workspace summaries held through shared pointers and read like a vector of
// them. A snapshot lists up to a hundred workspaces, each the very summary the
// kept listed workspaces hold; copying every one of them for each answer was
// most of the snapshot's allocations. A shared summary is never changed.

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "workspaces/records/workspace_summary.hpp"
#include "workspaces/snapshot/positional_iterator.hpp"

namespace brindlemoor::workspaces {

class SharedWorkspaceSummaries {
 public:
  using Pointer = std::shared_ptr<const WorkspaceSummary>;

  using const_iterator = PositionalIterator<SharedWorkspaceSummaries, WorkspaceSummary>;

  SharedWorkspaceSummaries() = default;
  // Each summary is copied into a pointer of its own.
  SharedWorkspaceSummaries(std::initializer_list<WorkspaceSummary> summaries) {
    shared_.reserve(summaries.size());
    for (const auto& summary : summaries) shared_.push_back(std::make_shared<const WorkspaceSummary>(summary));
  }

  void reserve(std::size_t size) { shared_.reserve(size); }
  void push_back(Pointer summary) {
    shared_.push_back(std::move(summary));
    if (!changed_.empty()) changed_.emplace_back();
  }

  std::size_t size() const { return shared_.size(); }
  bool empty() const { return shared_.empty(); }
  const WorkspaceSummary& operator[](std::size_t at) const {
    return changed_.empty() || !changed_[at] ? *shared_[at] : *changed_[at];
  }
  const WorkspaceSummary& at(std::size_t at) const {
    if (at >= size()) throw std::out_of_range("workspace summary");
    return (*this)[at];
  }
  // A summary is copied into the list before it is changed through it: the
  // shared one stays as it was read.
  WorkspaceSummary& operator[](std::size_t at) {
    if (changed_.empty()) changed_.resize(shared_.size());
    if (!changed_[at]) changed_[at].emplace(*shared_[at]);
    return *changed_[at];
  }
  WorkspaceSummary& at(std::size_t at) {
    if (at >= size()) throw std::out_of_range("workspace summary");
    return (*this)[at];
  }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

 private:
  std::vector<Pointer> shared_;
  // Empty until a summary is changed, then one per summary.
  std::vector<std::optional<WorkspaceSummary>> changed_;
};

}  // namespace brindlemoor::workspaces
