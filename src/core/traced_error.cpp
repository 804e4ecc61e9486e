/*
 * TracedError is a runtime_error that stores the call chain captured when it is built.
 * capture_call_chain renders up to 64 frames with Boost.Stacktrace when VEILCAST_HAVE_STACKTRACE
 * is defined, and returns empty text otherwise.
 */
#include "core/traced_error.hpp"

#ifdef VEILCAST_HAVE_STACKTRACE
#include <boost/stacktrace.hpp>
#endif

#include <sstream>

namespace veilcast {

std::string capture_call_chain(int skip) {
#ifdef VEILCAST_HAVE_STACKTRACE
    // +1 for this function itself.
    const boost::stacktrace::stacktrace trace(static_cast<std::size_t>(skip) + 1, 64);
    std::ostringstream out;
    for (const auto& frame : trace) {
        std::string name = frame.name();
        const std::string file = frame.source_file();
        out << "  at " << (name.empty() ? "??" : name);
        if (!file.empty()) {
            out << " (" << file << ':' << frame.source_line() << ')';
        }
        out << '\n';
    }
    return out.str();
#else
    (void)skip;
    return {};
#endif
}

// A skip of 1 drops the constructor's own frame, so the chain starts at the code that built the
// error.
TracedError::TracedError(const std::string& message)
    : std::runtime_error(message), call_chain_(capture_call_chain(1)) {}

} // namespace veilcast
