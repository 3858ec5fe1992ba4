#pragma once
// The one record shape of every request that carries only one id. What sets
// two such requests apart is only the name its failure texts quote, the key
// the id stands under and whether undeclared keys are refused:
//
//   using RunIdRequest = support::SingleIdRequest<"RunIdRequest", "runId", support::UnknownKeys::ignore>;
//
// A command reads the id as `request.id`.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "support/json/json_reader.hpp"

namespace brindlemoor::support {

// A text literal usable as a template argument.
template <std::size_t N>
struct FixedText {
  char text[N]{};
  constexpr FixedText(const char (&from)[N]) { std::copy_n(from, N, text); }  // NOLINT: implicit from a literal
  constexpr std::string_view view() const { return {text, N - 1}; }
};

template <FixedText Name, FixedText Key, UnknownKeys Unknown>
struct SingleIdRequest {
  std::string id;

  bool operator==(const SingleIdRequest&) const = default;
};

template <FixedText Name, FixedText Key, UnknownKeys Unknown>
const RecordReader<SingleIdRequest<Name, Key, Unknown>>& record_reader(Tag<SingleIdRequest<Name, Key, Unknown>>) {
  using R = SingleIdRequest<Name, Key, Unknown>;
  static const RecordReader<R> reader(Name.view(), Unknown, {field(Key.view(), &R::id)});
  return reader;
}

}  // namespace brindlemoor::support
