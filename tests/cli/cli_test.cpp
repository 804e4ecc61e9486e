/*
 * Runs the command-line entry point in-process through run_cli, capturing its output and error
 * streams. The workspace holds a.png at the top and b.jpg in the trip subfolder, and model
 * downloads go to an unreachable source. The tests check byte-for-byte agreement with the window's
 * batch, exit codes and the JSON report. They also cover per-region strength, the terminal
 * progress bar, interruption, dry runs and the progress text helpers.
 */
#include "cli/cli_run.hpp"
#include "cli/progress_display.hpp"
#include "effects/region_effects.hpp"

#include "pipeline/batch_run.hpp"
#include "support/image_fixtures.hpp"
#include "support/local_http_server.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace veilcast {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class CliTest : public test::ModelWorkspace {
protected:
    void SetUp() override {
        ModelWorkspace::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        source = test::LocalHttpServer::unreachable_model_source();
        // a.png is at the top level and b.jpg under trip, so runs without --subfolders see one
        // image and runs with it see two.
        test::write_image(dir / "in" / "a.png", test::portrait_image(1, 400, 300));
        test::write_image(dir / "in" / "trip" / "b.jpg", test::portrait_image(4, 300, 300));
    }
    int run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        CliEnvironment environment;
        environment.model_source = source;
        // Each run gets a fresh environment, so only the model source carries over between runs.
        return run_cli(args, out, err, environment);
    }
    ModelSource source;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(CliTest, WritesTheSameBytesAsTheWindowsBatch) {
    ASSERT_EQ(run({"in", "--subfolders", "-o", "cli-out", "--effect", "blur", "--strength", "9", "--target", "eyes",
                   "--quiet"}),
              exit_all_written)
        << err.str();
    EXPECT_EQ(err.str(), "");

    // The same settings are given to run_batch directly, writing to app-out so the two outputs can
    // be compared.
    BatchJob job;
    job.settings.effect_mode = "blur";
    job.settings.strength = 9;
    job.settings.target_mode = "eyes";
    // Relative paths resolve against the workspace, as the dir-based file checks below show.
    job.in_dir = "in";
    job.out_dir = "app-out";
    job.image_paths = {dir / "in" / "a.png", dir / "in" / "trip" / "b.jpg"};
    job.model_source = source;
    ASSERT_EQ(run_batch(job, {}), BatchEnd::completed);
    for (const char* name : {"a.png", "trip/b.jpg"}) {
        ASSERT_TRUE(fs::exists(dir / "cli-out" / name)) << name;
        EXPECT_EQ(test::read_bytes(dir / "cli-out" / name), test::read_bytes(dir / "app-out" / name)) << name;
    }
}

TEST_F(CliTest, ExitCodesSayHowTheRunWent) {
    EXPECT_EQ(run({"in"}), exit_all_written) << err.str();
    EXPECT_TRUE(fs::exists(dir / "in" / "MosaicFolder" / "a.png")) << "the default output folder";
    // Without --subfolders only a.png is counted, and without -q the progress and the summary go
    // to the error stream.
    EXPECT_NE(err.str().find("1/1 images"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("1 written, 0 unreadable, 0 skipped, 0 failed; 1 faces covered"), std::string::npos)
        << err.str();

    test::write_bytes(dir / "in" / "broken.jpg", "not an image");
    // The unreadable file makes the run partial.
    EXPECT_EQ(run({"in", "-q"}), exit_some_not_written);

    struct Usage {
        std::vector<std::string> args;
        const char* reason;
    };
    // Each usage error must name its cause on a single line of the error stream.
    for (const Usage& u :
         {Usage{{"in", "--confidence", "1.7"}, "--confidence"}, Usage{{"in", "--strength", "abc"}, "--strength"},
          Usage{{"in", "--target", "nose"}, "--target"}, Usage{{}, "INPUT_DIR"},
          Usage{{"in", "--no-such-option"}, "no-such-option"}}) {
        EXPECT_EQ(run(u.args), exit_usage) << u.reason;
        const std::string message = err.str();
        EXPECT_NE(message.find(u.reason), std::string::npos) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    }
    // A missing input folder stops the run before any image is processed, and the error names the
    // folder.
    EXPECT_EQ(run({"missing-folder"}), exit_cannot_start);
    EXPECT_NE(err.str().find("missing-folder"), std::string::npos);

    // Without the model file the run must download it, and the unreachable source makes that fail.
    fs::remove(dir / "face_detection_yunet_2023mar.onnx");
    EXPECT_EQ(run({"in", "-q"}), exit_cannot_start);
    EXPECT_NE(err.str().find("YuNetモデルのダウンロードに失敗しました: "), std::string::npos) << err.str();
}

TEST_F(CliTest, ReportsEveryImageWithItsBoxesAndTheSettings) {
    test::write_bytes(dir / "in" / "broken.jpg", "not an image");
    // Three jobs finish images out of order; the report keeps the run's order.
    ASSERT_EQ(run({"in", "--subfolders", "--report", "report.json", "--confidence", "0.5", "-q", "--jobs", "3",
                   "--detect", "thorough"}),
              exit_some_not_written);
    const nlohmann::json report = nlohmann::json::parse(test::read_bytes(dir / "report.json"));
    EXPECT_EQ(report["settings"]["confidence"], 0.5);
    EXPECT_EQ(report["settings"]["effect_mode"], "mosaic");
    EXPECT_EQ(report["jobs"], 3);
    EXPECT_EQ(report["settings"]["detect"], "thorough");
    // The entries are a.png, broken.jpg and trip/b.jpg in that order, whatever order the three
    // jobs finished in.
    ASSERT_EQ(report["images"].size(), 3u);
    EXPECT_EQ(report["images"][0]["status"], "written");
    ASSERT_EQ(report["images"][0]["boxes"].size(), 1u);
    // Each kept box scores at least the 0.5 confidence threshold.
    EXPECT_GE(report["images"][0]["boxes"][0]["score"].get<double>(), 0.5);
    EXPECT_EQ(report["images"][1]["status"], "unreadable");
    // An unreadable image has no output path, recorded as null.
    EXPECT_TRUE(report["images"][1]["output"].is_null());
    // Input paths are reported as given, relative to where the run was started.
    EXPECT_EQ(report["images"][2]["input"], (fs::path("in") / "trip" / "b.jpg").string());
}

TEST_F(CliTest, RelativeStrengthIsReportedPerRegion) {
    ASSERT_EQ(run({"in", "--report", "plain.json", "-q", "-o", "plain"}), exit_all_written) << err.str();
    ASSERT_EQ(run({"in", "--report", "cells.json", "-q", "--cells", "8", "--strength", "3", "-o", "cells"}),
              exit_all_written)
        << err.str();
    ASSERT_EQ(run({"in", "--report", "blur.json", "-q", "--cells", "8", "--effect", "blur", "-o", "blurred"}),
              exit_all_written)
        << err.str();
    const auto box = [&](const char* file) {
        return nlohmann::json::parse(test::read_bytes(dir / file))["images"][0]["boxes"][0];
    };
    const nlohmann::json plain = box("plain.json");
    // With the default strength of 16, a mosaic block is 16 pixels, so cells_across is the box
    // width divided by 16.
    EXPECT_EQ(plain["block"], 16);
    EXPECT_EQ(plain["cells_across"], plain["w"].get<int>() / 16);
    const nlohmann::json cells = box("cells.json");
    // --cells 8 caps the cells across and down at 8, with at least 7 along the longer side.
    EXPECT_LE(cells["cells_across"].get<int>(), 8);
    EXPECT_LE(cells["cells_down"].get<int>(), 8);
    EXPECT_GE(std::max(cells["cells_across"].get<int>(), cells["cells_down"].get<int>()), 7);
    EXPECT_EQ(nlohmann::json::parse(test::read_bytes(dir / "cells.json"))["settings"]["cells"], 8);
    const nlohmann::json blurred = box("blur.json");
    const int larger_side = std::max(blurred["w"].get<int>(), blurred["h"].get<int>());
    // With --cells 8, blur strength is the larger box side divided by 8 and rounded up, but never
    // under 16. A 200-pixel side gives (200 + 7) / 8 = 25; a 120-pixel side gives 15 and so 16.
    const int strength = std::max(16, (larger_side + 7) / 8);
    // The kernel spans strength pixels on each side of its centre: 2 × 25 + 1 = 51.
    EXPECT_EQ(blurred["kernel"], 2 * strength + 1);
    // sigma_per_width is blur_sigma of that strength divided by the box width, checked to within
    // 1e-12.
    EXPECT_NEAR(blurred["sigma_per_width"].get<double>(), blur_sigma(strength) / blurred["w"].get<int>(), 1e-12);
    // --cells 8 with strength 3 gives a different picture from the default 16-pixel blocks.
    EXPECT_NE(test::read_bytes(dir / "plain" / "a.png"), test::read_bytes(dir / "cells" / "a.png"));
}

TEST_F(CliTest, OnATerminalProgressIsOneBarRedrawnInPlace) {
    CliEnvironment environment;
    environment.model_source = source;
    // Marking the error stream as a terminal switches progress to a single bar rewritten with
    // carriage returns.
    environment.err_is_terminal = true;
    ASSERT_EQ(run_cli({"in", "--subfolders"}, out, err, environment), exit_all_written) << err.str();
    const std::string text = err.str();
    // The bar is 30 characters wide; at 1 of 2, half of it (15 characters) is filled.
    EXPECT_EQ(text.rfind("[..............................] 0/2", 0), 0u) << text;
    EXPECT_NE(text.find("\r[###############...............] 1/2"), std::string::npos) << text;
    EXPECT_NE(text.find("\r[##############################] 2/2"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "the bar's line, then the summary: " << text;
}

TEST_F(CliTest, AnInterruptStopsTheRunAndSaysSo) {
    // The flag is already set before the run starts, so no image is processed.
    const std::atomic<bool> interrupted{true};
    CliEnvironment environment;
    environment.model_source = source;
    environment.interrupted = &interrupted;
    // Stopping early counts as not all written.
    EXPECT_EQ(run_cli({"in", "--subfolders"}, out, err, environment), exit_some_not_written);
    EXPECT_NE(err.str().find("veilcast-cli: stopped after 0 of 2 images"), std::string::npos) << err.str();
    EXPECT_FALSE(fs::exists(dir / "in" / "MosaicFolder" / "a.png"));
}

TEST_F(CliTest, DryRunListsAndWritesNothing) {
    // Writing output into the input folder makes each output path the source itself, which the dry
    // run reports as skipped. The run still exits as all written.
    ASSERT_EQ(run({"in", "--subfolders", "--dry-run", "-o", "in"}), exit_all_written);
    EXPECT_NE(out.str().find("in/a.png -> skipped: 'in/a.png' is the source image itself"), std::string::npos)
        << out.str();
    ASSERT_EQ(run({"in", "--subfolders", "--dry-run"}), exit_all_written);
    EXPECT_NE(out.str().find("in/trip/b.jpg -> in/MosaicFolder/trip/b.jpg"), std::string::npos) << out.str();
    // Neither dry run creates the default output folder.
    EXPECT_FALSE(fs::exists(dir / "in" / "MosaicFolder"));
}

TEST(ProgressDisplay, ShowsCountsRateAndTimeLeft) {
    struct Case {
        std::size_t done, total;
        double elapsed;
        const char* line;
        const char* bar;
    };
    for (const Case& c : {
             // The rate is done divided by elapsed seconds, and time left is the remaining count
             // divided by that rate: 1 of 4 in 2 s gives 0.50 images/s and 3 / 0.5 = 6 s.
             Case{0, 4, 0.0, "0/4 images, 0.00 images/s, ETA 0 s", "[..........] 0/4  -- images/s  ETA --"},
             Case{1, 4, 2.0, "1/4 images, 0.50 images/s, ETA 6 s", "[##........] 1/4  0.50 images/s  ETA 6 s"},
             Case{4, 4, 2.0, "4/4 images, 2.00 images/s, ETA 0 s", "[##########] 4/4  2.00 images/s  ETA 0 s"},
             Case{0, 0, 0.0, "0/0 images, 0.00 images/s, ETA 0 s", "[##########] 0/0  -- images/s  ETA --"},
         }) {
        EXPECT_EQ(progress_line(c.done, c.total, c.elapsed), c.line);
        // A 10-character bar fills done/total of its width, rounded down, so 1/4 fills 2. When
        // nothing is done yet the rate and time show --, and an empty total counts as a full bar.
        EXPECT_EQ(progress_bar(c.done, c.total, c.elapsed, 10), c.bar);
    }
}

} // namespace
} // namespace veilcast
