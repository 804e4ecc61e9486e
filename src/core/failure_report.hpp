#pragma once

#include <exception>
#include <string>

namespace veilcast {

// The multi-line text of a caught failure: kind, message and, where known,
// the call chain. A failure raised while handling another (std::nested_exception)
// shows its cause first, then itself.
std::string failure_report(const std::exception_ptr& failure);

// The message of a failure, without kind or call chain ("unknown failure" for
// anything that is not a std::exception).
std::string failure_message(const std::exception_ptr& failure);

} // namespace veilcast
