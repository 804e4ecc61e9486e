#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veilcast::test {

// How a child runs: as an ordinary user (root passes every permission check,
// so a test of a read-only folder means nothing as root), and with a limit
// on the size of files it writes (a disk that fills up).
struct ChildLimits {
    bool unprivileged = false;
    std::optional<std::uint64_t> file_size_limit;
};

// The user id an unprivileged child runs as when the tests run as root.
inline constexpr unsigned unprivileged_uid = 65534;

// Runs `work` in a forked child under `limits` and returns its result (the
// child's exit code; 128 + the signal number when a signal ended it). The
// child must not start threads: only the forking thread exists in it.
int run_in_child(const std::function<int()>& work, const ChildLimits& limits);

// Starts `argv` (argv[0] the program's path) in a child under `limits`, its
// standard output and error going to the files given. Returns the child's id.
int start_program(const std::vector<std::string>& argv, const ChildLimits& limits,
                  const std::filesystem::path& stdout_file, const std::filesystem::path& stderr_file);

// Waits for a started program; its exit code, or 128 + the signal number.
int wait_for_program(int pid);

} // namespace veilcast::test
