#pragma once

#include <utility>

namespace veilcast {

// Writes the failure report of the exception in flight to standard error.
void report_escaped_failure() noexcept;

// Runs an event handler so that no failure leaves it: an exception that
// escaped into Qt's own code would end the program, so it is reported on
// standard error here and the event loop goes on.
template <typename Handler>
auto guarded(Handler handler) {
    return [handler = std::move(handler)](auto&&... args) {
        try {
            handler(std::forward<decltype(args)>(args)...);
        } catch (...) {
            report_escaped_failure();
        }
    };
}

} // namespace veilcast
