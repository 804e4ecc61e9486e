/*
 * Tests that failure_report lists a chain of nested exceptions with the innermost cause first, one
 * line per exception as its type name, a colon and its message. It also checks that exceptions not
 * of the program's own type still get a type name, or "unknown". The two-level chain that the
 * tests share comes from nested_failure.
 */
#include "core/failure_report.hpp"

#include "core/traced_error.hpp"

#include <gtest/gtest.h>

namespace veilcast {
namespace {

// Throws a TracedError, then rethrows it nested inside a second TracedError through
// std::throw_with_nested, so the captured outer exception carries the first one as its cause. The
// final nullptr is never reached.
std::exception_ptr nested_failure() {
    try {
        try {
            throw TracedError("connection refused");
        } catch (...) {
            std::throw_with_nested(TracedError("download failed: connection refused"));
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST(FailureReport, ShowsTheCauseFirstThenTheFailure) {
    const std::string report = failure_report(nested_failure());
    const auto cause = report.find("veilcast::TracedError: connection refused\n");
    const auto failure = report.find("veilcast::TracedError: download failed: connection refused\n");
    ASSERT_NE(cause, std::string::npos) << report;
    ASSERT_NE(failure, std::string::npos) << report;
    EXPECT_LT(cause, failure);
    // The separator line between two entries must appear whenever there is a cause.
    EXPECT_NE(report.find("The failure above caused the following failure:"), std::string::npos);
}

TEST(FailureReport, NamesTheKindOfForeignFailures) {
    std::exception_ptr failure;
    try {
        throw std::out_of_range("index 7");
    } catch (...) {
        failure = std::current_exception();
    }
    EXPECT_EQ(failure_report(failure), "std::out_of_range: index 7\n");
    EXPECT_EQ(failure_message(failure), "index 7");

    try {
        // A thrown int has neither a type name nor a message that the report can read, so both
        // fall back to "unknown".
        throw 42;
    } catch (...) {
        failure = std::current_exception();
    }
    EXPECT_EQ(failure_report(failure), "unknown: unknown failure\n");
}

#ifdef VEILCAST_HAVE_STACKTRACE
// Compiled only when VEILCAST_HAVE_STACKTRACE is defined. The frame of nested_failure, where the
// chain was thrown, must appear in the recorded call chain.
TEST(FailureReport, IncludesTheCallChainOfOurOwnFailures) {
    const std::string report = failure_report(nested_failure());
    EXPECT_NE(report.find("Call chain (most recent call first):"), std::string::npos) << report;
    EXPECT_NE(report.find("nested_failure"), std::string::npos) << report;
}
#endif

} // namespace
} // namespace veilcast
