// The shape of every window and webview operation: carried to the UI thread,
// and run only while the handle's widget still exists.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "platform/result.h"
#include "shell/gtk/ui_thread.h"

namespace plenovar::shell::gtk {

// What a call off the UI thread gets once the event loop has ended.
inline constexpr char kApplicationEnded[] = "the application has ended";

namespace detail {

// An operation that returns nothing answers Status; one that returns a value
// answers Result of it; one that returns a Result already is passed through.
template <class T>
struct OperationAnswer {
  using type = Result<T>;
};
template <>
struct OperationAnswer<void> {
  using type = Status;
};
template <class T>
struct OperationAnswer<Result<T>> {
  using type = Result<T>;
};

}  // namespace detail

// Runs `operation` on the UI thread if `handle.alive_or_fail()` succeeds, and
// answers with its result; otherwise with that error, without running it.
// The caller waits, so the operation may capture by reference.
template <class Handle, class Operation>
auto call_while_open(UiThread& ui, const Handle& handle, Operation operation) {
  using Returned = std::invoke_result_t<Operation&>;
  using Answer = typename detail::OperationAnswer<Returned>::type;
  return ui.call(
      [&handle, operation = std::move(operation)]() mutable -> Answer {
        if (auto open = handle.alive_or_fail(); !open) return fail(open.error());
        if constexpr (std::is_void_v<Returned>) {
          operation();
          return {};
        } else {
          return operation();
        }
      },
      Answer(fail(kApplicationEnded)));
}

}  // namespace plenovar::shell::gtk
