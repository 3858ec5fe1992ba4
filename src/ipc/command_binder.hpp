#pragma once
// Binds a typed command body to its catalogue name. The body's parameters are
// its arguments in catalogue order; the binder produces them from the
// invocation, answers the first that fails with its plain text, and runs the
// body where the catalogue says:
//
//   CommandBinder bind(table, {"INTERNAL", "The desktop operation could not be completed."});
//   bind("phase_five_snapshot", [](ApplicationState& state, const EmptyRequest&) -> CommandOutcome { ... });
//
// Parameter types and the arguments they take:
//   T&                                  a managed object (T::managed_name names it)
//   a record R with record_reader(Tag<R>)  `request`, read by the record rules
//   nlohmann::json                      `request` read as any JSON value
//   std::string                         a text payload value (`probeId`, `id`, ...)
//   std::optional<std::vector<std::uint32_t>>  an optional list of codes (`keys`)
//   AppHandle&                          the application handle
//   const CallingWindow&                the window that sent the call

#include "ipc/app_handle.hpp"
#include "ipc/catalogue.hpp"
#include "ipc/command_error.hpp"
#include "ipc/command_table.hpp"
#include "ipc/invocation.hpp"
#include "support/json/json_reader.hpp"
#include "support/threads/runtime.hpp"

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace brindlemoor::ipc {

struct JsonText {
  std::string text;
};

using CommandOutcome = std::expected<JsonText, Failure>;

// The compact JSON text of a result value (members in the value's own order).
template <class Json>
JsonText json_text(const Json& value) {
  return JsonText{value.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

inline std::unexpected<Failure> fail(CommandError error) { return std::unexpected<Failure>(std::move(error)); }
inline std::unexpected<Failure> fail(const FixedError& error) { return fail(to_command_error(error)); }

// A body's JSON text as its answer, or its failure.
inline CommandOutcome json_answer(std::expected<std::string, CommandError> text) {
  if (!text) return fail(std::move(text.error()));
  return JsonText{std::move(*text)};
}

// Takes the answer text over: an answer may be the size of a whole terminal output.
Answer to_answer(CommandOutcome&& outcome);

// Reads the member `key` of the invocation's arguments (absent: none).
std::expected<const nlohmann::json*, std::string> payload_member(const Invocation& invocation, std::string_view key,
                                                                 bool required);

template <class R>
concept RequestRecord = requires {
  { record_reader(support::Tag<R>{}) } -> std::convertible_to<const support::RecordReader<R>&>;
};

template <class T>
concept ManagedType = requires {
  { T::managed_name } -> std::convertible_to<std::string_view>;
};

// Reads `request` of `command` as record R; failures carry the full argument text.
template <RequestRecord R>
std::expected<R, PlainFailure> read_request_argument(const Invocation& invocation) {
  auto member = payload_member(invocation, "request", true);
  if (!member) return std::unexpected(PlainFailure{invalid_args_text("request", invocation.command, member.error())});
  auto record = record_reader(support::Tag<R>{}).read(**member);
  if (!record)
    return std::unexpected(PlainFailure{invalid_args_text("request", invocation.command, record.error().text)});
  return std::move(*record);
}

// What a quick answer that is not ready yet may do instead of leaving the
// call to the body: put it off until someone who can tell that the answer
// is worth making (another thread) tries it again. `put_off` gives the
// action that does, once, from whichever thread calls it: the quick answer
// there, which may not put the call off again, else the body on the
// blocking pool. An action dropped uncalled leaves the call to the body.
class Later {
 public:
  using Retry = std::move_only_function<void()>;

  Later() = default;  // a call that may not be put off
  explicit Later(std::move_only_function<Retry()> put_off) : put_off_(std::move(put_off)) {}

  bool may_put_off() const { return static_cast<bool>(put_off_) && !put_off_done_; }
  // Only when it may; the call is then the action's.
  Retry put_off() const {
    put_off_done_ = true;
    return put_off_();
  }
  bool put_off_done() const { return put_off_done_; }

 private:
  mutable std::move_only_function<Retry()> put_off_;
  mutable bool put_off_done_ = false;
};

namespace detail {

template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class C, class Ret, class... Args>
struct Signature<Ret (C::*)(Args...) const> {
  using Parameters = std::tuple<Args...>;
};
template <class C, class Ret, class... Args>
struct Signature<Ret (C::*)(Args...)> {
  using Parameters = std::tuple<Args...>;
};
template <class Ret, class... Args>
struct Signature<Ret (*)(Args...)> {
  using Parameters = std::tuple<Args...>;
};

[[noreturn]] void binding_mismatch(std::string_view command, std::size_t position, std::string_view why);

// Where an argument of type P is produced from, checked against the catalogue once at binding.
template <class P>
void check_parameter(const CatalogueEntry& entry, const ArgumentSpec& spec, std::size_t position) {
  using T = std::remove_cvref_t<P>;
  auto expect = [&](bool ok, std::string_view why) {
    if (!ok) binding_mismatch(entry.name, position, why);
  };
  if constexpr (std::is_same_v<T, AppHandle>) {
    expect(spec.kind == ArgumentKind::app_handle, "expected the application handle");
  } else if constexpr (std::is_same_v<T, CallingWindow>) {
    expect(spec.kind == ArgumentKind::calling_window, "expected the calling window");
  } else if constexpr (ManagedType<T>) {
    expect(spec.kind == ArgumentKind::managed && spec.managed_type == T::managed_name, "managed type differs");
  } else if constexpr (RequestRecord<T>) {
    expect(spec.kind == ArgumentKind::request_record, "request record differs");
#ifndef NDEBUG
    // Naming the record builds its reader. Hundreds of them were built before
    // the window shell could start; the optimised build leaves each to its
    // command's first call. The debug build, which every test and every
    // program the tests start runs, still compares each binding's record.
    expect(entry.record == record_reader(support::Tag<T>{}).name(), "request record differs");
#endif
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    expect(spec.kind == ArgumentKind::json_value ||
               (spec.kind == ArgumentKind::request_record && entry.record == any_json_value),
           "expected any JSON value");
  } else if constexpr (std::is_same_v<T, std::string>) {
    expect(spec.kind == ArgumentKind::text, "expected a text");
  } else if constexpr (std::is_same_v<T, std::optional<std::vector<std::uint32_t>>>) {
    expect(spec.kind == ArgumentKind::optional_list, "expected an optional list");
  } else {
    static_assert(sizeof(T) == 0, "unsupported command parameter type");
  }
}

// Holds a produced argument: a pointer for references, a value otherwise.
template <class P>
using Slot = std::conditional_t<std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>,
                                std::remove_reference_t<P>*, std::optional<std::remove_cvref_t<P>>>;

std::expected<std::string, PlainFailure> read_text_argument(const Invocation& invocation, std::string_view key);
std::expected<std::optional<std::vector<std::uint32_t>>, PlainFailure> read_list_argument(const Invocation& invocation,
                                                                                          std::string_view key);
std::expected<nlohmann::json, PlainFailure> read_json_argument(const Invocation& invocation, std::string_view key);

template <class T>
std::expected<T, PlainFailure> read_payload(const Invocation& invocation, std::string_view key) {
  if constexpr (RequestRecord<T>) {
    return read_request_argument<T>(invocation);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return read_json_argument(invocation, key);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return read_text_argument(invocation, key);
  } else {
    return read_list_argument(invocation, key);
  }
}

template <class P>
std::expected<Slot<P>, PlainFailure> produce(Invocation& invocation, const ArgumentSpec& spec,
                                             std::vector<std::shared_ptr<void>>& keep) {
  using T = std::remove_cvref_t<P>;
  if constexpr (std::is_same_v<T, AppHandle>) {
    return Slot<P>(invocation.app);
  } else if constexpr (std::is_same_v<T, CallingWindow>) {
    if (!invocation.caller.is_window_webview) {
      return std::unexpected(PlainFailure{not_window_webview_text(invocation.command)});
    }
    return Slot<P>(invocation.caller);
  } else if constexpr (ManagedType<T>) {
    std::shared_ptr<T> object = invocation.app ? invocation.app->managed().template find<T>() : nullptr;
    if (!object) {
      return std::unexpected(PlainFailure{unmanaged_object_text(spec.key, invocation.command, T::managed_name)});
    }
    keep.push_back(object);
    return Slot<P>(object.get());
  } else {
    auto value = read_payload<T>(invocation, spec.key);
    if (!value) return std::unexpected(std::move(value.error()));
    return Slot<P>(std::move(*value));
  }
}

// The outline of the request record among a body's parameters, if any.
template <class Parameters, std::size_t... I>
RequestOutline request_outline_of(std::index_sequence<I...>) {
  RequestOutline found = nullptr;
  const auto consider = [&]<class P>(support::Tag<P>) {
    using T = std::remove_cvref_t<P>;
    if constexpr (RequestRecord<T>) found = &support::detail::outline_nested<T>;
  };
  (consider(support::Tag<std::tuple_element_t<I, Parameters>>{}), ...);
  return found;
}

template <class P, class S>
decltype(auto) unwrap(S& slot) {
  return static_cast<P>(*slot);
}

// Whether a quick answer takes the body's parameters and then a Later.
template <class Quick, class Parameters>
struct TakesLater : std::false_type {};
template <class... Q, class... B>
requires(sizeof...(Q) == sizeof...(B) + 1) struct TakesLater<std::tuple<Q...>, std::tuple<B...>>
    : std::bool_constant<std::is_same_v<std::tuple<Q...>, std::tuple<B..., const Later&>>> {
};

}  // namespace detail

class CommandBinder {
 public:
  // `lost` answers a command whose blocking job ends without a result.
  CommandBinder(CommandTable& table, CommandError lost) : table_(table), lost_(std::move(lost)) {}
  CommandBinder(CommandTable& table, PlainFailure lost) : table_(table), lost_(std::move(lost)) {}

  template <class Body>
  void operator()(std::string_view name, Body body) {
    using Parameters = typename detail::Signature<Body>::Parameters;
    const CatalogueEntry* entry = checked_entry<Parameters>(name);
    const auto specs = argument_specs(entry->arguments);
    auto run = std::make_shared<const Runner<Body, Parameters>>(std::move(body), specs, lost_);
    const RequestOutline outline = outline_of<Parameters>();
    if (entry->run != RunKind::spawned) {
      table_.bind(
          name, [run](Invocation&& invocation) { run->run_here(std::move(invocation)); }, outline);
    } else {
      table_.bind(
          name, [run](Invocation&& invocation) { Runner<Body, Parameters>::spawn(run, std::move(invocation)); },
          outline);
    }
  }

  // A spawned command whose answer is often ready: `quick` takes the body's
  // arguments on the dispatching thread and gives the answer when it has it
  // without blocking; when it gives none, the body runs on the blocking pool.
  //
  // A quick answer that also takes a `const Later&` after the body's
  // arguments may put the call off instead (see Later).
  template <class Quick, class Body>
  void operator()(std::string_view name, Quick quick, Body body) {
    using Parameters = typename detail::Signature<Body>::Parameters;
    using QuickParameters = typename detail::Signature<Quick>::Parameters;
    constexpr bool takes_later = detail::TakesLater<QuickParameters, Parameters>::value;
    static_assert(takes_later || std::is_same_v<Parameters, QuickParameters>,
                  "the quick answer takes the body's arguments");
    const CatalogueEntry* entry = checked_entry<Parameters>(name);
    if (entry->run != RunKind::spawned) detail::binding_mismatch(name, 0, "a quick answer is for spawned commands");
    const auto specs = argument_specs(entry->arguments);
    using Run = Runner<Body, Parameters>;
    auto run = std::make_shared<const Run>(std::move(body), specs, lost_);
    auto shared_quick = std::make_shared<const Quick>(std::move(quick));
    table_.bind(
        name,
        [run, shared_quick](Invocation&& invocation) {
          if constexpr (takes_later) {
            Run::try_quick_or_put_off(run, shared_quick, std::move(invocation), true);
          } else {
            if (run->answer_at_once(*shared_quick, invocation)) return;
            Run::spawn(run, std::move(invocation));
          }
        },
        outline_of<Parameters>());
  }

 private:
  template <class Parameters>
  static RequestOutline outline_of() {
    return detail::request_outline_of<Parameters>(std::make_index_sequence<std::tuple_size_v<Parameters>>{});
  }

  template <class Parameters>
  static const CatalogueEntry* checked_entry(std::string_view name) {
    const CatalogueEntry* entry = find_catalogue_entry(name);
    if (entry == nullptr) detail::binding_mismatch(name, 0, "not in the catalogue");
    const auto specs = argument_specs(entry->arguments);
    if (specs.size() != std::tuple_size_v<Parameters>) {
      detail::binding_mismatch(name, specs.size(), "the body takes another number of arguments");
    }
    check_all<Parameters>(*entry, specs, std::make_index_sequence<std::tuple_size_v<Parameters>>{});
    return entry;
  }

  template <class Parameters, std::size_t... I>
  static void check_all(const CatalogueEntry& entry, std::span<const ArgumentSpec> specs, std::index_sequence<I...>) {
    (detail::check_parameter<std::tuple_element_t<I, Parameters>>(entry, specs[I], I), ...);
  }

  template <class Body, class Parameters>
  class Runner {
   public:
    Runner(Body body, std::span<const ArgumentSpec> specs, Failure lost)
        : body_(std::move(body)), specs_(specs), lost_(std::move(lost)) {}

    void run_here(Invocation&& invocation) const {
      try {
        std::vector<std::shared_ptr<void>> keep;
        auto outcome = call(invocation, keep, std::make_index_sequence<std::tuple_size_v<Parameters>>{});
        invocation.respond.answer(to_answer(std::move(outcome)));
      } catch (...) {
        invocation.respond.answer(to_answer(std::unexpected(lost_)));
      }
    }

    // True once `quick` has answered here, or put the call off with
    // `later` (a quick answer that takes one). Arguments that do not read,
    // or a quick answer that throws, are left to the body, which answers
    // them.
    template <class Quick>
    bool answer_at_once(const Quick& quick, Invocation& invocation, const Later* later = nullptr) const {
      std::optional<CommandOutcome> outcome;
      const auto put_off = [&] { return later != nullptr && later->put_off_done(); };
      try {
        std::vector<std::shared_ptr<void>> keep;
        auto args = produce_all(invocation, keep, std::make_index_sequence<std::tuple_size_v<Parameters>>{});
        if (!args) return false;
        outcome = std::apply(
            [&](auto&... slot) {
              if constexpr (detail::TakesLater<typename detail::Signature<Quick>::Parameters, Parameters>::value) {
                return call_with_later(quick, *later, slot...);
              } else {
                return call_with(quick, slot...);
              }
            },
            *args);
      } catch (...) {
        return put_off();
      }
      if (put_off()) return true;
      if (!outcome) return false;
      invocation.respond.answer(to_answer(std::move(*outcome)));
      return true;
    }

    // The quick answer, which may put the call off (once), else the body on
    // the blocking pool.
    template <class Quick>
    static void try_quick_or_put_off(const std::shared_ptr<const Runner>& self,
                                     const std::shared_ptr<const Quick>& quick, Invocation&& invocation,
                                     bool may_put_off) {
      const Later later = may_put_off ? Later([&]() -> Later::Retry {
        return PutOff<Quick>{self, quick, std::make_unique<Invocation>(std::move(invocation))};
      })
                                      : Later{};
      if (self->answer_at_once(*quick, invocation, &later)) return;
      spawn(self, std::move(invocation));
    }

    // Arguments are produced and the body runs as one blocking job, straight
    // from the dispatching thread: no worker hop in between.
    static void spawn(std::shared_ptr<const Runner> self, Invocation&& invocation) {
      auto shared = std::make_shared<Invocation>(std::move(invocation));
      shared->app->runtime().blocking().submit(
          support::BlockingJob{[self, shared] { self->run_here(std::move(*shared)); },
                               [self, shared] { shared->respond.answer(to_answer(std::unexpected(self->lost_))); }});
    }

   private:
    template <std::size_t I>
    using P = std::tuple_element_t<I, Parameters>;

    template <std::size_t... I>
    using ProducedOf = std::tuple<detail::Slot<P<I>>...>;

    template <std::size_t... I>
    static auto produced_type(std::index_sequence<I...>) -> ProducedOf<I...>;
    using Produced = decltype(produced_type(std::make_index_sequence<std::tuple_size_v<Parameters>>{}));

    template <std::size_t... I>
    std::expected<Produced, Failure> produce_all(Invocation& invocation, std::vector<std::shared_ptr<void>>& keep,
                                                 std::index_sequence<I...>) const {
      Produced produced;
      std::optional<Failure> failure;
      // Arguments in declared order; the first that fails ends the reading.
      (void)((try_produce<I>(invocation, keep, produced, failure)) && ...);
      if (failure) return std::unexpected(std::move(*failure));
      return produced;
    }

    template <std::size_t I>
    bool try_produce(Invocation& invocation, std::vector<std::shared_ptr<void>>& keep, Produced& produced,
                     std::optional<Failure>& failure) const {
      auto slot = detail::produce<P<I>>(invocation, specs_[I], keep);
      if (!slot) {
        failure = std::move(slot.error());
        return false;
      }
      std::get<I>(produced) = std::move(*slot);
      return true;
    }

    template <std::size_t... I>
    CommandOutcome call(Invocation& invocation, std::vector<std::shared_ptr<void>>& keep,
                        std::index_sequence<I...> seq) const {
      auto args = produce_all(invocation, keep, seq);
      if (!args) return std::unexpected(std::move(args.error()));
      // `this->` spelled out: clang otherwise takes the capture for unused in some instantiations.
      return std::apply([this](auto&... slot) { return this->invoke(slot...); }, *args);
    }

    template <class... S>
    CommandOutcome invoke(S&... slot) const {
      return call_with(body_, slot...);
    }

    // The slots of the body's arguments, and what a quick answer takes after them.
    template <class F, class... S>
    static auto call_with(const F& callable, S&... slot) {
      return [&]<std::size_t... I>(std::index_sequence<I...>) { return callable(detail::unwrap<P<I>>(slot)...); }
      (std::index_sequence_for<S...>{});
    }
    template <class F, class... S>
    static auto call_with_later(const F& callable, const Later& later, S&... slot) {
      return [&]<std::size_t... I>(std::index_sequence<I...>) { return callable(detail::unwrap<P<I>>(slot)..., later); }
      (std::index_sequence_for<S...>{});
    }

    // A call put off: tried again once when called, left to the body when
    // dropped uncalled.
    template <class Quick>
    struct PutOff {
      std::shared_ptr<const Runner> self;
      std::shared_ptr<const Quick> quick;
      std::unique_ptr<Invocation> invocation;

      PutOff(std::shared_ptr<const Runner> runner, std::shared_ptr<const Quick> answer,
             std::unique_ptr<Invocation> call)
          : self(std::move(runner)), quick(std::move(answer)), invocation(std::move(call)) {}
      PutOff(PutOff&&) noexcept = default;
      PutOff& operator=(PutOff&&) = delete;
      ~PutOff() {
        if (invocation) spawn(self, std::move(*invocation));
      }
      void operator()() {
        if (!invocation) return;
        auto call = std::move(invocation);
        try_quick_or_put_off(self, quick, std::move(*call), false);
      }
    };

    Body body_;
    std::span<const ArgumentSpec> specs_;
    Failure lost_;
  };

  CommandTable& table_;
  Failure lost_;
};

}  // namespace brindlemoor::ipc
