#pragma once
// A forward iterator over a list that gives its elements by position: the
// snapshot's shared lists are read like vectors of what they share.

#include <cstddef>
#include <iterator>

namespace brindlemoor::workspaces {

template <class List, class Value>
class PositionalIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = const Value*;
  using reference = const Value&;

  PositionalIterator() = default;
  PositionalIterator(const List* list, std::size_t at) : list_(list), at_(at) {}
  reference operator*() const { return (*list_)[at_]; }
  pointer operator->() const { return &(*list_)[at_]; }
  PositionalIterator& operator++() {
    ++at_;
    return *this;
  }
  PositionalIterator operator++(int) {
    auto before = *this;
    ++at_;
    return before;
  }
  bool operator==(const PositionalIterator&) const = default;

 private:
  const List* list_ = nullptr;
  std::size_t at_ = 0;
};

}  // namespace brindlemoor::workspaces
