// Times each stage of the per-image path at 1, 12 and 24 megapixels and
// prints the medians. Usage: veilcast_pipeline_bench [repetitions]
#include "bench_fixtures.hpp"

#include "detection/face_detector.hpp"
#include "effects/region_effects.hpp"
#include "imageio/image_io.hpp"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace veilcast;

namespace {

// Wall time of one call on the steady clock.
double seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy so the caller's order is kept. An even count averages the middle two, so {1, 2, 3,
// 4} gives 2.5. Repetitions are at least 1, so the vector is never empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    // A non-numeric or negative argument gives at most 0 from atoi and is raised to 1.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path shared = VEILCAST_SHARED_DIR;
    const fs::path work = fs::temp_directory_path() / ("veilcast-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(work);
    fs::copy_file(shared / "models" / FaceDetector::model_file_name, work / FaceDetector::model_file_name);
    // Runs in the work folder, where the model was copied, so FaceDetector finds it.
    fs::current_path(work);

    std::printf("Veilcast per-image pipeline, median of %d runs, OpenCV %s, %d threads\n\n", repetitions, CV_VERSION,
                cv::getNumThreads());
    std::printf("| photo | pixels | faces | read+decode | detector creation | detect (first) | detect (steady) "
                "| effects | encode+write | total (steady) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");

    for (double megapixels : {1.0, 12.0, 24.0}) {
        const cv::Mat photo = bench::generated_photo(shared / "images" / "portraits", megapixels);
        const fs::path input = work / "input.jpg";
        // The input is written once per size; every repetition decodes it afresh, so each run
        // starts from an uncovered image.
        cv::imwrite(input.string(), photo);

        std::vector<double> read, create, first, steady, effects, write;
        std::size_t faces = 0;
        for (int r = 0; r < repetitions; ++r) {
            cv::Mat img;
            read.push_back(seconds_of([&] { img = imread_unicode(input); }));
            std::optional<FaceDetector> detector;
            // Held in an optional so that construction is timed on its own.
            create.push_back(seconds_of([&] { detector.emplace(0.3, 10); }));
            std::vector<TargetBox> boxes;
            // The first detection on a new detector carries its set-up cost, and the same call
            // repeated gives the steady time.
            first.push_back(seconds_of([&] { boxes = detector->detect(img, "face", 2.2, 0.8); }));
            steady.push_back(seconds_of([&] { boxes = detector->detect(img, "face", 2.2, 0.8); }));
            faces = boxes.size();
            effects.push_back(seconds_of([&] {
                for (const auto& b : boxes) {
                    // Covers the image in place, so the write below encodes the covered photo.
                    process_roi(img, b.x, b.y, b.w, b.h, 16, "mosaic");
                }
            }));
            write.push_back(seconds_of([&] { imwrite_unicode(work / "output.jpg", img); }));
        }
        // The steady total leaves out detector creation and the first detection.
        const double total = median(read) + median(steady) + median(effects) + median(write);
        std::printf("| %.0f MP | %d × %d | %zu | %.3f s | %.3f s | %.3f s | %.3f s | %.3f s | %.3f s | %.3f s |\n",
                    megapixels, photo.cols, photo.rows, faces, median(read), median(create), median(first),
                    median(steady), median(effects), median(write), total);
        std::fflush(stdout);
    }
    // Steps out of the work folder before removing it.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(work);
    return 0;
}
