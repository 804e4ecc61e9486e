// One side of the engine comparison, run under /usr/bin/time by
// scripts/bench-engine. Usage: veilcast_engine_bench INPUT_DIR floor|sequential
//   floor:      every image decoded first, then only detection timed, with
//               one detector as the window uses it
//   sequential: the window's batch run (read, detect, cover, write one image
//               after the other) into a temporary folder
// Prints the seconds taken. The model must be in the working directory.
#include "core/image_paths.hpp"
#include "detection/face_detector.hpp"
#include "imageio/image_io.hpp"
#include "pipeline/batch_run.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace veilcast;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s INPUT_DIR floor|sequential\n", argv[0]);
        return 2;
    }
    const fs::path in_dir = argv[1];
    const std::string mode = argv[2];
    const std::vector<fs::path> images = list_images(in_dir, false);
    double seconds = 0;
    if (mode == "floor") {
        std::vector<cv::Mat> decoded;
        for (const fs::path& p : images) {
            decoded.push_back(imread_unicode(p));
        }
        FaceDetector detector(0.3, 10);
        const auto start = std::chrono::steady_clock::now();
        for (const cv::Mat& image : decoded) {
            detector.detect_scored(image, "face", 2.2, 0.8);
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } else if (mode == "sequential") {
        BatchJob job;
        job.in_dir = in_dir;
        job.out_dir = fs::temp_directory_path() / "veilcast-engine-bench-out";
        job.image_paths = images;
        double read = 0, detect = 0, write = 0;
        BatchControl control;
        control.image_outcome = [&](const ImageOutcome& o) {
            read += o.read_seconds;
            detect += o.detect_seconds;
            write += o.write_seconds;
        };
        const auto start = std::chrono::steady_clock::now();
        run_batch(job, control);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fs::remove_all(job.out_dir);
        std::fprintf(stderr, "stages: read %.2f s, detect and cover %.2f s, write %.2f s\n", read, detect, write);
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    std::printf("%.3f\n", seconds);
    return 0;
}
