/*
 * Tests run_batch_pipelined, which runs a batch with a chosen number of jobs, against the
 * sequential run_batch. The fixture's model source is unreachable, so only the model file placed
 * by ModelWorkspace can be used. add_mixed_images fills image_paths with portraits, noise and one
 * undecodable file. The tests compare written bytes with the sequential run, check per-image
 * outcomes and progress, and cover stop and abandon flags, a failing stage and a missing model.
 */
#include "pipeline/pipelined_batch.hpp"

#include "detection/face_detector.hpp"
#include "imageio/atomic_file.hpp"
#include "imageio/image_io.hpp"
#include "support/image_fixtures.hpp"
#include "support/local_http_server.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace veilcast {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class PipelinedBatch : public test::ModelWorkspace {
protected:
    void SetUp() override {
        ModelWorkspace::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        job.in_dir = dir / "in";
        job.model_source = test::LocalHttpServer::unreachable_model_source();
    }
    // Portraits and noise, nested, with one file no decoder takes.
    void add_mixed_images(int count) {
        for (int i = 0; i < count; ++i) {
            // Odd i goes into sub/ and even i directly into in/; every third image (i % 3 == 2) is
            // noise and the rest are portraits with a first argument that cycles from 1 to 6.
            const fs::path path = dir / "in" / (i % 2 ? "sub" : "") / ("img" + std::to_string(i) + ".png");
            test::write_image(path,
                              i % 3 == 2 ? test::noise_image(120, 90, i) : test::portrait_image(1 + i % 6, 320, 240));
            job.image_paths.push_back(path);
        }
        // broken.jpg is appended last, so with 7 images there are 8 paths and it is number 8.
        test::write_bytes(dir / "in" / "broken.jpg", "not an image");
        job.image_paths.push_back(dir / "in" / "broken.jpg");
    }
    // Maps each regular file's path relative to out to its bytes, so two runs compare equal only
    // when they have the same names and contents.
    std::map<fs::path, std::string> written_files(const fs::path& out) {
        std::map<fs::path, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            if (entry.is_regular_file()) {
                files[fs::relative(entry.path(), out)] = test::read_bytes(entry.path());
            }
        }
        return files;
    }
    BatchJob job;
};

TEST_F(PipelinedBatch, WritesTheSameBytesAsTheSequentialRunForAnyNumberOfJobs) {
    add_mixed_images(7);
    job.settings.effect_mode = "blur";
    job.out_dir = dir / "sequential";
    test::StdoutCapture quiet;
    ASSERT_EQ(run_batch(job, {}), BatchEnd::completed);
    const auto expected = written_files(job.out_dir);
    // Eight inputs give seven outputs, because broken.jpg cannot be read and writes nothing.
    ASSERT_EQ(expected.size(), 7u);

    for (int jobs : {1, 2, 3}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        job.out_dir = dir / ("jobs" + std::to_string(jobs));
        std::set<std::size_t> numbers;
        std::vector<std::size_t> done;
        std::size_t unreadable = 0;
        BatchControl control;
        // o.number is a 1-based index into image_paths, and each number must be reported exactly
        // once.
        control.image_outcome = [&](const ImageOutcome& o) {
            EXPECT_TRUE(numbers.insert(o.number).second) << "image " << o.number << " reported twice";
            EXPECT_EQ(o.source, job.image_paths[o.number - 1]);
            unreadable += o.status == ImageStatus::unreadable;
        };
        control.image_done = [&](std::size_t current, std::size_t total) {
            EXPECT_EQ(total, 8u);
            done.push_back(current);
        };
        EXPECT_EQ(run_batch_pipelined(job, control, jobs), BatchEnd::completed);
        EXPECT_EQ(written_files(job.out_dir), expected);
        EXPECT_EQ(numbers.size(), 8u);
        EXPECT_EQ(unreadable, 1u);
        // Progress must arrive as 1 to 8 in order, whatever the number of jobs.
        EXPECT_EQ(done, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    }
}

TEST_F(PipelinedBatch, StopAndAbandonEndTheRunWithOnlyWholeResults) {
    add_mixed_images(9);
    for (bool abandon_run : {false, true}) {
        SCOPED_TRACE(abandon_run ? "abandon" : "stop");
        job.out_dir = dir / (abandon_run ? "abandoned" : "stopped");
        std::atomic<bool> flag{false};
        BatchControl control;
        (abandon_run ? control.abandon : control.stop_requested) = &flag;
        std::size_t reported = 0;
        control.image_done = [&](std::size_t current, std::size_t) {
            reported = current;
            flag = true;
        };
        EXPECT_EQ(run_batch_pipelined(job, control, 2), abandon_run ? BatchEnd::abandoned : BatchEnd::stopped);
        // Abandoning writes nothing more; a stop still writes what was covered
        // or under detection (two jobs: two detecting, two waiting to be written).
        if (abandon_run) {
            EXPECT_EQ(reported, 1u);
        } else {
            EXPECT_GE(reported, 1u);
            EXPECT_LE(reported, 5u);
        }
        // Whatever was written must decode as an image, and no temporary file may remain anywhere
        // under out_dir.
        for (const auto& entry : fs::recursive_directory_iterator(job.out_dir)) {
            EXPECT_FALSE(is_atomic_write_leftover(entry.path())) << entry.path();
            if (entry.is_regular_file()) {
                EXPECT_FALSE(imread_unicode(entry.path()).empty()) << entry.path();
            }
        }
    }
}

TEST_F(PipelinedBatch, AFailingStageEndsTheRunWithItsErrorAndNoThreadLeft) {
    add_mixed_images(6);
    job.out_dir = dir / "out";
    // A regular file where out_dir should be makes creating the output folder fail; the
    // filesystem_error must come out of run_batch_pipelined.
    test::write_bytes(dir / "out", "a file where the output folder should be");
    test::StdoutCapture quiet;
    EXPECT_THROW(run_batch_pipelined(job, {}, 2), fs::filesystem_error);
}

TEST_F(PipelinedBatch, AMissingModelFailsBeforeAnyImageIsRead) {
    // With the model file removed and an unreachable source, loading the model fails; this must
    // happen before any outcome is reported and before out_dir is created.
    fs::remove(dir / FaceDetector::model_file_name);
    add_mixed_images(2);
    job.out_dir = dir / "out";
    std::size_t outcomes = 0;
    BatchControl control;
    control.image_outcome = [&](const ImageOutcome&) { ++outcomes; };
    try {
        run_batch_pipelined(job, control, 2);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        // The message must begin with the fixed prefix that the model download error uses.
        EXPECT_EQ(std::string(e.what()).rfind("YuNetモデルのダウンロードに失敗しました: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(outcomes, 0u);
    EXPECT_FALSE(fs::exists(dir / "out"));
}

} // namespace
} // namespace veilcast
