/*
 * Tests run_batch, the sequential batch loop, in a workspace that test::ModelWorkspace prepares
 * with the face model. The fixture reads from dir/in and writes to a MosaicFolder inside it, and
 * keeps only the published model's hash as the model source. Each test sets image_paths and a
 * BatchControl with callbacks, then checks the written files, the reported progress and the
 * BatchEnd result.
 */
#include "pipeline/batch_run.hpp"

#include "imageio/atomic_file.hpp"
#include "imageio/image_io.hpp"
#include "pipeline/anonymise.hpp"
#include "support/image_fixtures.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>

namespace veilcast {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WorkingDirectory;

class BatchRun : public test::ModelWorkspace {
protected:
    // When the base SetUp skips or fails fatally, the job is left unset; gtest then does not run
    // the test body.
    void SetUp() override {
        ModelWorkspace::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        job.in_dir = dir / "in";
        // The output folder lies inside the input folder, so each output path must be built from
        // the source's path relative to in_dir.
        job.out_dir = dir / "in" / "MosaicFolder";
        // Only the hash comes from the published model; the URL is a local address labelled
        // unused.
        job.model_source = {"http://127.0.0.1:1/unused", published_yunet_model().sha256_hex};
    }
    BatchJob job;
};

TEST_F(BatchRun, WritesWhatThePreviewShowsUnderTheMirroredPath) {
    const cv::Mat face = test::portrait_image(2, 400, 300);
    test::write_image(dir / "in" / "trip" / "face.png", face);
    job.image_paths = {dir / "in" / "trip" / "face.png"};
    std::vector<std::size_t> progress;
    BatchControl control;
    control.image_done = [&](std::size_t current, std::size_t total) {
        progress.push_back(current);
        EXPECT_EQ(total, 1u);
    };
    // image_done reports a running 1-based count together with the total, so a single image yields
    // the progress {1}.
    EXPECT_EQ(run_batch(job, control), BatchEnd::completed);
    EXPECT_EQ(progress, std::vector<std::size_t>{1});

    // The expected image comes from running anonymise on a copy with the job's settings; exactly
    // one region must be found, and the written file must equal this result while differing from
    // the input.
    cv::Mat expected = face.clone();
    FaceDetector detector(0.3, 10, job.model_source);
    EXPECT_EQ(anonymise(expected, detector, job.settings).size(), 1u);
    // trip/face.png below in_dir is written under the same relative path below out_dir.
    const cv::Mat written = imread_unicode(dir / "in" / "MosaicFolder" / "trip" / "face.png");
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(cv::norm(written, expected, cv::NORM_INF), 0);
    EXPECT_GT(cv::norm(written, face, cv::NORM_INF), 0);
}

TEST_F(BatchRun, NeverWritesOverItsSourcesOrOutsideTheOutputFolder) {
    test::write_image(dir / "in" / "a.png");
    test::write_image(dir / "elsewhere" / "b.png");
    const std::string a_before = test::read_bytes(dir / "in" / "a.png");
    const std::string b_before = test::read_bytes(dir / "elsewhere" / "b.png");
    // With out_dir equal to in_dir, a.png's output path is the source itself, and b.png lies
    // outside in_dir, so it has no mirrored place under out_dir.
    job.out_dir = dir / "in"; // the output folder is the input folder
    job.image_paths = {dir / "in" / "a.png", dir / "elsewhere" / "b.png"};
    std::size_t done = 0;
    BatchControl control;
    control.image_done = [&](std::size_t current, std::size_t) { done = current; };
    test::StdoutCapture out;
    EXPECT_EQ(run_batch(job, control), BatchEnd::completed);
    // Skipped images still count as done, so the progress reaches 2.
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(test::read_bytes(dir / "in" / "a.png"), a_before);
    EXPECT_EQ(test::read_bytes(dir / "elsewhere" / "b.png"), b_before);
    EXPECT_NE(out.text().find("skipped: '" + (dir / "in" / "a.png").string() + "' is the source image itself"),
              std::string::npos)
        << out.text();
    EXPECT_NE(out.text().find("lies outside the output folder"), std::string::npos) << out.text();
    // No temporary file may appear beside the outside source either.
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "b.png.tmp"));
}

TEST_F(BatchRun, AbandonedRunsStopAtTheNextStepAndWriteNothingMore) {
    for (int i = 0; i < 3; ++i) {
        test::write_image(dir / "in" / ("img" + std::to_string(i) + ".png"));
        job.image_paths.push_back(dir / "in" / ("img" + std::to_string(i) + ".png"));
    }
    std::atomic<bool> abandon{false};
    BatchControl control;
    control.abandon = &abandon;
    // The flag is raised after the first image is reported, so the run stops before writing the
    // second.
    control.image_done = [&](std::size_t current, std::size_t) {
        if (current == 1) {
            abandon = true;
        }
    };
    EXPECT_EQ(run_batch(job, control), BatchEnd::abandoned);
    // Only img0 exists, and no temporary file remains in out_dir.
    EXPECT_TRUE(fs::exists(job.out_dir / "img0.png"));
    EXPECT_FALSE(fs::exists(job.out_dir / "img1.png"));
    for (const auto& entry : fs::directory_iterator(job.out_dir)) {
        EXPECT_FALSE(is_atomic_write_leftover(entry.path())) << entry.path();
    }
}

} // namespace
} // namespace veilcast
