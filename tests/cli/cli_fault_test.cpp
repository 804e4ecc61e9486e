// The command line against damaged files, unreadable folders, a damaged model
// and a kill in the middle of a run.
#include "cli/cli_run.hpp"

#include "core/image_paths.hpp"
#include "detection/face_detector.hpp"
#include "imageio/atomic_file.hpp"
#include "imageio/image_io.hpp"
#include "pipeline/pipelined_batch.hpp"
#include "support/child_process.hpp"
#include "support/image_fixtures.hpp"
#include "support/local_http_server.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

namespace veilcast {
namespace {

namespace fs = std::filesystem;

// Encodes with OpenCV into the format named by the extension and returns the bytes as a string,
// ready to be cut short or overwritten byte by byte.
std::string encoded(const cv::Mat& image, const std::string& ext) {
    std::vector<uchar> bytes;
    cv::imencode(ext, image, bytes);
    return {bytes.begin(), bytes.end()};
}

// This is the standard reflected CRC-32 used by PNG chunks: the running value starts as all ones
// and is inverted at the end.
std::uint32_t crc32_of(const std::string& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) {
            // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is XORed in only for odd values, without a branch.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// PNG stores chunk lengths, widths and heights as four big-endian bytes, most significant first.
std::string big_endian(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string png_chunk(const std::string& type, const std::string& data) {
    // A chunk is its data length, the four-letter type, the data, then the CRC over type and data;
    // the length counts only the data.
    return big_endian(static_cast<std::uint32_t>(data.size())) + type + data + big_endian(crc32_of(type + data));
}

// A well-formed PNG header that claims `w` x `h` pixels, with a few bytes of
// image data where gigabytes would belong.
std::string png_claiming(std::uint32_t w, std::uint32_t h) {
    const std::string header = big_endian(w) + big_endian(h) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) +
           png_chunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + png_chunk("IEND", "");
}

// ru_maxrss is the process's high-water mark in kilobytes on Linux, so a difference shows only
// growth beyond any earlier peak.
long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class CliFaults : public test::ModelWorkspace {
protected:
    void SetUp() override {
        ModelWorkspace::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Model downloads are pointed at a source that cannot be reached, so a run that needs a
        // download fails instead of touching the network.
        environment.model_source = test::LocalHttpServer::unreachable_model_source();
    }
    int run(std::vector<std::string> args) {
        // Both streams are cleared so each run's output is inspected on its own.
        out.str("");
        err.str("");
        return run_cli(args, out, err, environment);
    }
    // Finds an image's entry by file name alone. It returns JSON null when nothing matches, so a
    // missing entry fails the status check.
    nlohmann::json report_entry(const nlohmann::json& report, const std::string& name) {
        for (const auto& image : report["images"]) {
            if (fs::path(image["input"].get<std::string>()).filename() == name) {
                return image;
            }
        }
        return nullptr;
    }
    CliEnvironment environment;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(CliFaults, DamagedFilesAreReportedLeftAsTheyWereAndTheRestIsWritten) {
    const cv::Mat face = test::portrait_image(5, 320, 240);
    test::write_image(dir / "in" / "good.png", face);
    struct Damaged {
        const char* name;
        std::string bytes;
        const char* status;
    };
    const std::string jpg = encoded(face, ".jpg"), png = encoded(face, ".png"), webp = encoded(face, ".webp");
    std::string jpg_scrambled = jpg, png_scrambled = png, webp_scrambled = webp;
    // Bytes 2 through 39 are overwritten with a position-dependent pattern, leaving the first two
    // bytes intact.
    for (std::string* s : {&jpg_scrambled, &png_scrambled, &webp_scrambled}) {
        for (std::size_t i = 2; i < 40; ++i) {
            (*s)[i] = static_cast<char>(0x5a ^ i);
        }
    }
    const std::vector<Damaged> damaged = {
        // libjpeg shows what arrived and fills the rest with grey, as viewers
        // do; the visible part is covered.
        {"jpg_truncated.jpg", jpg.substr(0, jpg.size() / 2), "written"},
        {"jpg_scrambled.jpg", jpg_scrambled, "unreadable"},
        {"png_truncated.png", png.substr(0, png.size() / 2), "unreadable"},
        {"png_scrambled.png", png_scrambled, "unreadable"},
        {"webp_truncated.webp", webp.substr(0, webp.size() / 2), "unreadable"},
        {"webp_scrambled.webp", webp_scrambled, "unreadable"},
        {"empty.jpg", "", "unreadable"},
        {"huge_header.png", png_claiming(60000, 60000), "unreadable"},
    };
    // The damaged files share the input folder with good.png, so one run meets all of them.
    for (const Damaged& d : damaged) {
        test::write_bytes(dir / "in" / d.name, d.bytes);
    }
    test::StdoutCapture lines;
    // One good image written while the others are unreadable gives the partial exit code.
    ASSERT_EQ(run({"in", "--report", "report.json", "-q"}), exit_some_not_written) << err.str();
    const nlohmann::json report = nlohmann::json::parse(test::read_bytes(dir / "report.json"));
    EXPECT_EQ(report_entry(report, "good.png")["status"], "written");
    for (const Damaged& d : damaged) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(report_entry(report, d.name)["status"], d.status);
        EXPECT_EQ(test::read_bytes(dir / "in" / d.name), d.bytes) << "the source is untouched";
        // An output exists only for images reported as written, which here means only the
        // truncated JPEG besides good.png.
        EXPECT_EQ(fs::exists(dir / "in" / "MosaicFolder" / d.name), std::string(d.status) == "written");
    }
}

TEST_F(CliFaults, AHeaderClaimingAHugeImageCostsNoMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers map shadow memory for every allocation, so peak memory says nothing here";
#endif
    // Within OpenCV's limit of 2^30 pixels the decoder allocates the claimed
    // 1.2 GB but touches none of it before the data runs out; beyond the
    // limit it refuses the header.
    for (auto [w, h] : {std::pair{20000u, 20000u}, std::pair{60000u, 60000u}}) {
        test::write_bytes(dir / "claims.png", png_claiming(w, h));
        const long before = peak_rss_kib();
        test::StdoutCapture lines;
        // imread_unicode returns an empty matrix when decoding fails.
        EXPECT_TRUE(imread_unicode(dir / "claims.png").empty()) << w;
        // 100 * 1024 KiB is 100 MiB, far below the 1.2 GB a fully touched allocation would cost.
        EXPECT_LT(peak_rss_kib() - before, 100 * 1024) << w << " x " << h;
    }
}

TEST_F(CliFaults, UnreadableSubfoldersAreNamedAndLinkLoopsEndTheWalk) {
    test::write_image(dir / "in" / "a.png");
    test::write_image(dir / "in" / "sub" / "b.png");
    test::write_image(dir / "in" / "locked" / "c.png");
    // loop points back at in, so a walk that followed it would reach a.png and sub a second time.
    fs::create_directory_symlink("..", dir / "in" / "sub" / "loop");
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir / "in", fs::perms::all);
    fs::permissions(dir / "in" / "sub", fs::perms::all);
    fs::permissions(dir / "in" / "locked", fs::perms::none);
    // The walk runs in an unprivileged child because a privileged process would read the locked
    // folder regardless of its permissions.
    const int result = test::run_in_child(
        [&] {
            std::vector<fs::path> unlisted;
            const auto images = list_images(dir / "in", true, &unlisted);
            const std::vector<fs::path> expected_images = {dir / "in" / "a.png", dir / "in" / "sub" / "b.png"};
            // The child reports through its exit status: 0 only when the image list and the
            // unlisted folders both match exactly.
            return images == expected_images && unlisted == std::vector<fs::path>{dir / "in" / "locked"} ? 0 : 1;
        },
        {.unprivileged = true, .file_size_limit = std::nullopt});
    // Access is restored so the temporary workspace can be removed afterwards.
    fs::permissions(dir / "in" / "locked", fs::perms::all);
    EXPECT_EQ(result, 0) << "both images listed once, the locked folder named";
}

TEST_F(CliFaults, ASourceDeletedAfterListingIsUnreadableAndTheRunGoesOn) {
    BatchJob job;
    job.in_dir = dir / "in";
    job.out_dir = dir / "out";
    job.model_source = environment.model_source;
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        test::write_image(dir / "in" / name);
        job.image_paths.push_back(dir / "in" / name);
    }
    // b.png is deleted after it was put in the job's list, so the batch meets a path that no
    // longer exists.
    fs::remove(dir / "in" / "b.png");
    std::map<std::string, ImageStatus> statuses;
    BatchControl control;
    // Outcomes are recorded by file name, which makes the checks independent of the order in which
    // images finish.
    control.image_outcome = [&](const ImageOutcome& o) { statuses[o.source.filename().string()] = o.status; };
    test::StdoutCapture lines;
    EXPECT_EQ(run_batch_pipelined(job, control, 2), BatchEnd::completed);
    EXPECT_EQ(statuses["a.png"], ImageStatus::written);
    EXPECT_EQ(statuses["b.png"], ImageStatus::unreadable);
    EXPECT_EQ(statuses["c.png"], ImageStatus::written);
    // The failed read is also logged to the captured standard output.
    EXPECT_NE(lines.text().find("imread error: "), std::string::npos) << lines.text();
}

TEST_F(CliFaults, ADamagedModelStopsTheRunBeforeAnyImageAndIsNeverFetchedAgain) {
    test::LocalHttpServer server;
    environment.model_source = {server.url("/model.onnx"), published_yunet_model().sha256_hex};
    // A file already exists under the model's expected name but holds garbage.
    test::write_bytes(dir / FaceDetector::model_file_name, "damaged");
    test::write_image(dir / "in" / "a.png");
    EXPECT_EQ(run({"in", "-q"}), exit_cannot_start);
    EXPECT_NE(err.str().find("FaceDetectorYNの初期化に失敗しました: "), std::string::npos) << err.str();
    // No request reached the server, so the existing damaged file was not replaced by a download.
    EXPECT_EQ(server.requests_served(), 0);
    EXPECT_FALSE(fs::exists(dir / "in" / "MosaicFolder" / "a.png"));
}

// Every file under `out` is either a whole result, byte for byte what an
// uninterrupted run wrote, or a hidden temporary file of a write that was cut
// short. Returns how many of each.
std::pair<int, int> check_only_whole_results(const fs::path& out, const fs::path& reference) {
    int whole = 0, leftovers = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        // Leftovers are counted rather than compared, since a killed write may have left them at
        // any length.
        if (is_atomic_write_leftover(entry.path())) {
            ++leftovers;
            continue;
        }
        const fs::path name = fs::relative(entry.path(), out);
        // Every other file must match the reference file at the same relative path, byte for byte.
        EXPECT_EQ(test::read_bytes(entry.path()), test::read_bytes(reference / name)) << name;
        ++whole;
    }
    return {whole, leftovers};
}

TEST_F(CliFaults, KillingARunMidwayLeavesOnlyWholeResults) {
    for (int i = 0; i < 12; ++i) {
        test::write_image(dir / "in" / ("photo_" + std::to_string(i) + ".png"),
                          test::portrait_image(1 + i % 6, 1600, 1200));
    }
    // An uninterrupted run first produces the reference bytes that each killed run is checked
    // against.
    ASSERT_EQ(run({"in", "-o", "reference", "-q"}), exit_all_written) << err.str();
    const std::string cli = VEILCAST_CLI_PATH;
    // Several delays catch the program at different points of its run.
    for (int delay_ms : {300, 900, 1500, 2100}) {
        SCOPED_TRACE("killed after " + std::to_string(delay_ms) + " ms");
        const fs::path out_dir = dir / ("out" + std::to_string(delay_ms));
        // The program is started as a separate process so it can be killed without affecting the
        // test.
        const int pid =
            test::start_program({cli, "in", "-o", out_dir.string(), "-q"}, {}, dir / "stdout.txt", dir / "stderr.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        kill(pid, SIGKILL);
        // A process ended by a signal is reported as 128 plus the signal number.
        EXPECT_EQ(test::wait_for_program(pid), 128 + SIGKILL);
        // A kill that lands before the output folder appears leaves nothing to check.
        if (!fs::exists(out_dir)) {
            continue;
        }
        const auto [whole, leftovers] = check_only_whole_results(out_dir, dir / "reference");
        // Fewer than 12 whole results shows the kill landed before the run finished.
        EXPECT_LT(whole, 12);
        // What the killed run left half-done is cleared away and written whole again.
        remove_atomic_write_leftovers(out_dir, std::chrono::seconds(0));
        // Rerunning into the same folder must complete every image.
        ASSERT_EQ(run({"in", "-o", out_dir.string(), "-q"}), exit_all_written) << err.str();
        // After the rerun all 12 files match the reference and no leftovers remain; the message
        // shows how many leftovers there were before cleanup.
        EXPECT_EQ(check_only_whole_results(out_dir, dir / "reference"), std::make_pair(12, 0)) << leftovers;
    }
}

} // namespace
} // namespace veilcast
