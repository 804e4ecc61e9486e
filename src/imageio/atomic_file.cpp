/*
 * Writes a file all or nothing by filling a freshly named temporary file in the target's folder
 * and renaming it over the target, and sweeps a tree for such temporaries left behind. Every
 * temporary name starts with one marker, so is_atomic_write_leftover and the sweep can recognise
 * them. On POSIX the temporary is created exclusively, written in full, fsynced and closed before
 * the rename; on Windows it is written through a stream. Once the temporary exists, any failure
 * removes it and rethrows.
 */
#include "imageio/atomic_file.hpp"

#include "core/path_text.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace veilcast {
namespace {

// Every temporary name starts with this, and any name starting with it counts as a leftover.
constexpr std::string_view temp_marker = ".veilcast-tmp-";

// An errno of 0 becomes EIO so that the error never reads as success, for example when a stream
// failed without setting errno.
[[noreturn]] void fail(int err, const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(err != 0 ? err : EIO, std::generic_category(), what + " '" + path_to_utf8(path) + "'");
}

std::filesystem::path temp_path_for(const std::filesystem::path& target, unsigned attempt) {
    // Shared by all threads, so two writes into one folder within the same clock tick still get
    // distinct names.
    static std::atomic<unsigned> counter{0};
    const auto stamp = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    // Not derived from the target's name, which may already be as long as the
    // file system allows.
    std::string name = std::string(temp_marker) + std::to_string(stamp % 1000000007ULL) + "-" +
                       std::to_string(counter++) + "-" + std::to_string(attempt);
    return target.parent_path() / path_from_utf8(name);
}

#ifndef _WIN32
// A POSIX write may take fewer bytes than asked, so this loops until every byte is out and retries
// calls interrupted by a signal.
void write_all(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& temp) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno, "cannot write", temp);
        }
        done += static_cast<std::size_t>(n);
    }
}
#endif

} // namespace

bool is_atomic_write_leftover(const std::filesystem::path& name) {
    const std::string text = path_to_utf8(name.filename());
    // Only the last path component is tested, and rfind from position 0 is a prefix test.
    return text.rfind(temp_marker, 0) == 0;
}

std::size_t remove_atomic_write_leftovers(const std::filesystem::path& folder,
                                          std::filesystem::file_time_type::duration min_age) {
    namespace fs = std::filesystem;
    std::size_t removed = 0;
    std::error_code ec;
    // Unreadable folders are skipped, and an iteration error ends the loop with the count removed
    // so far instead of throwing.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    const auto now = fs::file_time_type::clock::now();
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entry_ec;
        // Links are passed over even when they point at a regular file, so nothing outside the
        // tree is deleted through them.
        if (!is_atomic_write_leftover(it->path()) || !it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) {
            continue;
        }
        const auto written = it->last_write_time(entry_ec);
        // With a min_age of one hour, a temporary that another process wrote a minute ago is
        // spared.
        if (!entry_ec && now - written >= min_age && fs::remove(it->path(), entry_ec)) {
            ++removed;
        }
    }
    return removed;
}

void write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    std::filesystem::path temp;
#ifdef _WIN32
    for (unsigned attempt = 0;; ++attempt) {
        temp = temp_path_for(target, attempt);
        std::error_code ec;
        if (!std::filesystem::exists(temp, ec)) {
            break;
        }
    }
    try {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            fail(errno, "cannot create", temp);
        }
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            fail(errno, "cannot write", temp);
        }
        std::filesystem::rename(temp, target);
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        throw;
    }
#else
    int fd = -1;
    // O_EXCL makes the open fail with EEXIST when the name is taken. A new name is then tried, and
    // the write gives up after the 102nd collision.
    for (unsigned attempt = 0; fd < 0; ++attempt) {
        temp = temp_path_for(target, attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 100)) {
            fail(errno, "cannot create", target);
        }
    }
    try {
        write_all(fd, bytes, temp);
        // Data on disk before the rename makes it visible: a crash or power
        // loss then leaves either the old file or the whole new one.
        if (::fsync(fd) != 0) {
            fail(errno, "cannot flush", temp);
        }
        const int closed = ::close(fd);
        // Cleared before the check so that the catch block does not close the descriptor a second
        // time.
        fd = -1;
        if (closed != 0) {
            fail(errno, "cannot close", temp);
        }
        // A rename within one folder replaces the target in a single step, so readers see either
        // the old file or the new one.
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            fail(errno, "cannot replace", target);
        }
    } catch (...) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temp.c_str());
        throw;
    }
#endif
}

} // namespace veilcast
