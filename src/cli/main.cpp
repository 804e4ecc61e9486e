#include "cli/cli_run.hpp"

#include <csignal>
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#define VEILCAST_ISATTY _isatty
#define VEILCAST_FILENO _fileno
#else
#include <unistd.h>
#define VEILCAST_ISATTY isatty
#define VEILCAST_FILENO fileno
#endif

namespace {

std::atomic<bool> interrupted{false};

// The first Ctrl+C lets the images under way finish and be written; a second
// one ends the program at once: a result being written then is left as a
// hidden temporary file at most, never as a half image under its own name.
extern "C" void on_interrupt(int) {
    interrupted.store(true);
    std::signal(SIGINT, SIG_DFL);
}

} // namespace

int main(int argc, char** argv) {
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::signal(SIGINT, on_interrupt);
    const std::vector<std::string> args(argv + 1, argv + argc);
    veilcast::CliEnvironment environment;
    environment.err_is_terminal = VEILCAST_ISATTY(VEILCAST_FILENO(stderr)) != 0;
    environment.interrupted = &interrupted;
    return veilcast::run_cli(args, std::cout, std::cerr, environment);
}
