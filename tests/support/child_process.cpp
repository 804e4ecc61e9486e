/*
 * Forks child processes for tests, first dropping root rights or capping file size as ChildLimits
 * asks, then either running a callable or executing a program with its output sent to files. Every
 * path goes through fork_limited, which flushes stdio, forks and applies the limits in the child
 * before anything else runs there. Children leave only through _exit, so buffered output and exit
 * handlers inherited from the parent do not run twice. Each setup failure exits with its own code,
 * from 100 to 104.
 */
#include "support/child_process.hpp"

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace veilcast::test {

namespace {

// In the child, before it does anything else.
void apply_limits(const ChildLimits& limits) {
    if (limits.file_size_limit) {
        // Past the limit, write() fails with EFBIG instead of the signal ending the process.
        signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits are set alike, so the child cannot raise its own limit again.
        const rlimit limit{*limits.file_size_limit, *limits.file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(100);
        }
    }
    if (limits.unprivileged && geteuid() == 0) {
        // Supplementary groups and the group go first, since after setuid the process may no
        // longer change them.
        if (setgroups(0, nullptr) != 0 || setgid(unprivileged_uid) != 0 || setuid(unprivileged_uid) != 0) {
            _exit(101);
        }
    }
}

// Forks; in the child, under `limits`, returns 0.
pid_t fork_limited(const ChildLimits& limits) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        apply_limits(limits);
    }
    return pid;
}

} // namespace

int start_program(const std::vector<std::string>& argv, const ChildLimits& limits,
                  const std::filesystem::path& stdout_file, const std::filesystem::path& stderr_file) {
    std::vector<char*> args;
    for (const std::string& a : argv) {
        // The pointers reference the caller's strings and are gathered before fork, so argv must
        // stay alive until execv.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const pid_t pid = fork_limited(limits);
    if (pid == 0) {
        if (!std::freopen(stdout_file.c_str(), "w", stdout) || !std::freopen(stderr_file.c_str(), "w", stderr)) {
            _exit(103);
        }
        execv(args[0], args.data());
        _exit(104);
    }
    return pid;
}

int wait_for_program(int pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        throw std::runtime_error("waitpid failed");
    }
    // A child ended by signal 9 yields 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int run_in_child(const std::function<int()>& work, const ChildLimits& limits) {
    const pid_t pid = fork_limited(limits);
    if (pid == 0) {
        int code = 102;
        try {
            code = work();
        } catch (...) {
        }
        std::fflush(nullptr);
        _exit(code);
    }
    return wait_for_program(pid);
}

} // namespace veilcast::test
