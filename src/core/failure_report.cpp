/*
 * Turns a caught failure into text. collect rethrows the exception_ptr and walks any nested
 * exceptions, outermost first. describe names each link's type and message, plus the call chain a
 * TracedError carries. failure_report then prints that chain in reverse, so the root cause comes
 * first. failure_message gives only the outer message.
 */
#include "core/failure_report.hpp"

#include "core/traced_error.hpp"

#include <typeinfo>
#include <vector>

#if defined(__GNUG__)
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#endif

namespace veilcast {
namespace {

// Uses the Itanium ABI demangler where GCC or Clang provide it; on a failed demangle, or on other
// compilers, the raw typeid name is returned unchanged.
std::string demangle(const char* name) {
#if defined(__GNUG__)
    int status = 0;
    // The demangler allocates its result with malloc, so the buffer is handed to std::free when
    // the unique_ptr goes out of scope.
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                    std::free);
    if (status == 0 && readable) {
        return readable.get();
    }
#endif
    return name;
}

struct Link {
    std::string kind;
    std::string message;
    std::string call_chain;
};

Link describe(const std::exception& e) {
    Link link{demangle(typeid(e).name()), e.what(), {}};
    // throw_with_nested wraps the thrown type in a class of its own; name the
    // type the program threw, not the wrapper.
    if (link.kind.rfind("std::_Nested_exception<", 0) == 0 && link.kind.back() == '>') {
        // Strips the 23-character prefix and the closing '>', so
        // "std::_Nested_exception<veilcast::TracedError>" becomes "veilcast::TracedError".
        link.kind = link.kind.substr(23, link.kind.size() - 24);
    }
    if (const auto* traced = dynamic_cast<const TracedError*>(&e)) {
        link.call_chain = traced->call_chain();
    }
    return link;
}

// Outermost first.
void collect(const std::exception_ptr& failure, std::vector<Link>& chain) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        chain.push_back(describe(e));
        if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e)) {
            if (nested->nested_ptr()) {
                collect(nested->nested_ptr(), chain);
            }
        }
    } catch (...) {
        // A non-std exception offers no message or nested cause to inspect, so it becomes the last
        // link of the chain.
        chain.push_back({"unknown", "unknown failure", {}});
    }
}

} // namespace

std::string failure_report(const std::exception_ptr& failure) {
    if (!failure) {
        return {};
    }
    std::vector<Link> chain;
    collect(failure, chain);
    std::string text;
    // The chain was collected outermost first, so walking it backwards prints the innermost cause
    // first, and each later link is introduced as caused by the one above it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin()) {
            text += "\nThe failure above caused the following failure:\n\n";
        }
        text += it->kind + ": " + it->message + "\n";
        if (!it->call_chain.empty()) {
            text += "Call chain (most recent call first):\n" + it->call_chain;
        }
    }
    return text;
}

std::string failure_message(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

} // namespace veilcast
