#include "cli/cli_run.hpp"

#include <iostream>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return veilcast::run_cli(args, std::cout, std::cerr);
}
