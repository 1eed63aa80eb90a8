// The edge where GLib, GTK and WebKit call into this program.
//
// An exception that reaches their C frames ends the process, so every
// callback that they are handed (a signal handler, a source, a virtual
// function, a scheme handler) is handed over through `at_edge`. What escapes
// the callback is reported on standard error (a broken invariant: the
// operation it belonged to ends there), and the callback then answers with
// its refusal: a fixed value, or a function that takes the callback's own
// arguments and refuses what was asked (a policy decision ignored, a request
// cancelled). A callback that is asked to decide must name its refusal, so
// that it fails closed.
//
// Header-only: the web-process extension uses it too.
#pragma once

#include <cstdio>
#include <exception>
#include <type_traits>

#include <gio/gio.h>

namespace plenovar::shell::gtk {

// Reports the exception being handled. Never throws.
inline void report_callback_failure() noexcept {
  const char* what = "an exception of unknown type";
  try {
    throw;
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
  }
  std::fprintf(stderr, "plenovar-cloud: a callback from the event loop failed and was refused: %s\n",
               what);
}

namespace detail {

struct NoRefusal {};

template <auto Callback, auto Refusal>
struct Edge;

template <class R, class... Args, R (*Callback)(Args...), auto Refusal>
struct Edge<Callback, Refusal> {
  static_assert(std::is_void_v<R> || !std::is_same_v<decltype(Refusal), NoRefusal>,
                "a callback that answers must name the answer it gives when it fails");

  static R call(Args... args) noexcept {
    try {
      return Callback(args...);
    } catch (...) {
      report_callback_failure();
    }
    using RefusalType = decltype(Refusal);
    if constexpr (std::is_same_v<RefusalType, NoRefusal>) {
      return;
    } else if constexpr (std::is_invocable_v<RefusalType, Args...>) {
      return Refusal(args...);
    } else {
      return static_cast<R>(Refusal);
    }
  }
};

}  // namespace detail

// The callback as a function of the same type that never lets an exception
// through. `Refusal`: what it answers then (a value, or a function of the
// callback's arguments); a callback that returns nothing may leave it out.
template <auto Callback, auto Refusal = detail::NoRefusal{}>
inline constexpr auto at_edge = &detail::Edge<Callback, Refusal>::call;

// Connects a signal to a callback through the edge.
template <auto Callback, auto Refusal = detail::NoRefusal{}>
gulong connect_at_edge(gpointer instance, const char* signal, gpointer data) {
  return g_signal_connect(instance, signal,
                          reinterpret_cast<GCallback>(at_edge<Callback, Refusal>), data);
}

}  // namespace plenovar::shell::gtk
