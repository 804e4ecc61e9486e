/*
 * Checks that atomic image writes survive faults that can only be staged in a separate process.
 * run_in_child runs a lambda in a child, with a file size limit or as an unprivileged user, and
 * returns the lambda's result; the parent then inspects the folder. The cases are a write cut off
 * by a size limit, a read-only output folder, and age-based removal of temporary files left by
 * killed writes.
 */
#include "imageio/atomic_file.hpp"
#include "imageio/image_io.hpp"
#include "support/child_process.hpp"
#include "support/image_fixtures.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

namespace veilcast {
namespace {

namespace fs = std::filesystem;

// Returns the bare file names directly in dir, in iteration order; each test compares against a
// single name, so the order never matters.
std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename());
    }
    return names;
}

// A folder the unprivileged child may use: its own, or everyone's when the
// tests run as root.
void open_to_the_child(const fs::path& dir) {
    // perms::all grants read, write and execute on the folder to owner, group and others.
    fs::permissions(dir, fs::perms::all);
    // When run as root, the folder is also given to test::unprivileged_uid as owner and group;
    // ASSERT_EQ ends this helper if chown does not return 0.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.c_str(), test::unprivileged_uid, test::unprivileged_uid), 0);
    }
}

TEST(WriteFaults, ADiskThatFillsUpMidWriteLeavesThePreviousFileWhole) {
    test::TempDir dir;
    const fs::path target = dir / "photo.png";
    test::write_image(target, test::noise_image(40, 30, 1));
    const std::string before = test::read_bytes(target);
    // Noise does not compress: about 1 MB of PNG against a 64 KiB limit.
    const cv::Mat big = test::noise_image(600, 600, 2);
    // The child returns 1 if either write claims success; both replacing photo.png and creating
    // new.png must fail under the 64 KiB limit.
    const int result = test::run_in_child(
        [&] {
            test::StdoutCapture quiet;
            const bool replaced = imwrite_unicode(target, big);
            const bool fresh = imwrite_unicode(dir / "new.png", big);
            return replaced || fresh ? 1 : 0;
        },
        {.unprivileged = false, .file_size_limit = 64 * 1024});
    EXPECT_EQ(result, 0) << "a write past the limit reported success";
    EXPECT_EQ(test::read_bytes(target), before);
    // photo.png must be the only name left, so neither new.png nor any temporary file may remain.
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{"photo.png"}) << "no half file, no temporary file";
}

TEST(WriteFaults, AReadOnlyOutputFolderIsReportedAndKeepsItsFiles) {
    test::TempDir dir;
    open_to_the_child(dir.path());
    const fs::path out = dir / "out";
    test::write_image(out / "photo.png", test::noise_image(40, 30, 1));
    const std::string before = test::read_bytes(out / "photo.png");
    // Read and execute only for everyone, so the folder can be listed and read but no file can be
    // created in it by the unprivileged child.
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    const int result = test::run_in_child(
        [&] {
            test::StdoutCapture out_lines;
            const bool written = imwrite_unicode(out / "photo.png", test::noise_image(40, 30, 3));
            const bool said = out_lines.text().rfind("imwrite error: ", 0) == 0;
            return !written && said ? 0 : 1;
        },
        {.unprivileged = true, .file_size_limit = std::nullopt});
    // Write permission is restored straight after the child returns, before any check, so the
    // folder is writable again whatever the checks report.
    fs::permissions(out, fs::perms::all);
    EXPECT_EQ(result, 0) << "the write must fail with an \"imwrite error: \" line";
    EXPECT_EQ(test::read_bytes(out / "photo.png"), before);
    EXPECT_EQ(files_in(out), std::vector<fs::path>{"photo.png"});
}

TEST(WriteFaults, LeftoversOfKilledWritesAreRemovedOnceOldEnough) {
    test::TempDir dir;
    fs::create_directories(dir / "a" / "b");
    // Only the two names with a leading dot count as leftovers; one sits in a nested folder, so
    // the search must recurse.
    test::write_bytes(dir / "a" / ".veilcast-tmp-photo.png.x1", "half");
    test::write_bytes(dir / "a" / "b" / ".veilcast-tmp-other.jpg.y2", "half");
    test::write_bytes(dir / "a" / "photo.png", "kept");
    test::write_bytes(dir / "a" / "veilcast-tmp-not-ours.png", "kept");
    // With a one-hour age limit nothing just written qualifies; with zero both files do, and the
    // return value is the number removed.
    EXPECT_EQ(remove_atomic_write_leftovers(dir.path(), std::chrono::hours(1)), 0u) << "too recent";
    EXPECT_EQ(remove_atomic_write_leftovers(dir.path(), std::chrono::seconds(0)), 2u);
    EXPECT_TRUE(fs::exists(dir / "a" / "photo.png"));
    EXPECT_TRUE(fs::exists(dir / "a" / "veilcast-tmp-not-ours.png"));
    EXPECT_FALSE(fs::exists(dir / "a" / "b" / ".veilcast-tmp-other.jpg.y2"));
    // A root folder that does not exist is no error and removes nothing.
    EXPECT_EQ(remove_atomic_write_leftovers(dir / "missing", std::chrono::seconds(0)), 0u);
}

} // namespace
} // namespace veilcast
