#pragma once

#include "detection/model_download.hpp"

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

// Runs the command line `args` (without the program name): the same work as
// the window's batch run. Progress and the summary go to `err`, --dry-run's
// list and --help to `out`.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const ModelSource& model_source = published_yunet_model());

} // namespace veilcast
