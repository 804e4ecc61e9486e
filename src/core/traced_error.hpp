#pragma once

#include <stdexcept>
#include <string>

namespace veilcast {

// A runtime error that remembers the call chain at the point it was thrown,
// so that a failure report can show where our own failures came from.
class TracedError : public std::runtime_error {
public:
    explicit TracedError(const std::string& message);

    // Empty where the platform offers no call chain.
    const std::string& call_chain() const noexcept { return call_chain_; }

private:
    std::string call_chain_;
};

// Captures the current call chain as text, one frame per line; empty where
// unsupported. `skip` drops the innermost frames (this function's own caller
// chain inside the error machinery).
std::string capture_call_chain(int skip = 0);

} // namespace veilcast
