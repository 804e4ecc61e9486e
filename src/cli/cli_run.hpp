#pragma once

#include "detection/model_download.hpp"

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

namespace veilcast {

// Exit codes of veilcast-cli.
enum CliExit : int {
    exit_all_written = 0,
    exit_some_not_written = 1,
    exit_usage = 2,
    exit_cannot_start = 3,
};

// What the command line runs in, beyond its arguments.
struct CliEnvironment {
    ModelSource model_source = published_yunet_model();
    // `err` is a terminal: progress is one bar redrawn in place, not lines.
    bool err_is_terminal = false;
    // Set from outside (Ctrl+C): images under way finish, no new one starts.
    const std::atomic<bool>* interrupted = nullptr;
};

// Runs the command line `args` (without the program name): the same work as
// the window's batch run. Progress and the summary go to `err`, --dry-run's
// list and --help to `out`.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const CliEnvironment& environment = {});

} // namespace veilcast
