// Recall by face size, covered area away from faces and time, per detection
// mode, over the scale-sweep photos. Usage:
//   veilcast_detect_eval [--write DIR] [--fast-sizes]
// --write also saves the photos and their face boxes (labels.json) to DIR;
// --fast-sizes adds the fast pass at other long sides.
#include "scale_sweep.hpp"

#include "detection/detection_modes.hpp"
#include "detection/face_detector.hpp"
#include "detection/target_regions.hpp"
#include "imageio/image_io.hpp"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace veilcast;

namespace {

// A half-open range of face sizes. A face belongs to a bucket by the larger side of its labelled
// box.
struct Bucket {
    int from, to; // larger box side, pixels, [from, to)
};

// The last bound is 3001 so that the 3000-pixel faces of the sweep fall inside. Faces below 20
// pixels count in no bucket.
const std::vector<Bucket> buckets = {{20, 32}, {32, 64}, {64, 128}, {128, 256}, {256, 512}, {512, 1024}, {1024, 3001}};

// Totals for one detection variant over all photos. found and total must be sized to the buckets
// before score_photo runs, because it indexes them without checking.
struct ModeResult {
    std::vector<int> found, total; // per bucket
    double covered_pixels = 0;
    double away_pixels = 0;
    double seconds = 0;
};

// A face counts as covered when the covered regions hide at least 70 % of its
// box. Covered pixels count as away from faces when they lie outside every
// face box grown by a quarter of its size on each side (the covered region
// itself adds 15 %).
void score_photo(const bench::SweepPhoto& photo, const std::vector<ScoredBox>& boxes, ModeResult& result) {
    // The union of all detected boxes, so pixels where boxes overlap count once.
    cv::Mat covered(photo.image.size(), CV_8U, cv::Scalar(0));
    for (const ScoredBox& b : boxes) {
        covered(cv::Rect(b.box.x, b.box.y, b.box.w, b.box.h)).setTo(255);
    }
    cv::Mat near_face(photo.image.size(), CV_8U, cv::Scalar(0));
    const cv::Rect whole(0, 0, photo.image.cols, photo.image.rows);
    for (const bench::LabelledFace& face : photo.faces) {
        // For example, a 100 x 100 face with 7000 covered pixels gives 0.70, which counts as
        // found, while 6999 would not.
        const double hidden = cv::countNonZero(covered(face.box)) / static_cast<double>(face.box.area());
        for (std::size_t k = 0; k < buckets.size(); ++k) {
            // The buckets do not overlap, so each face adds to at most one bucket.
            if (face.size >= buckets[k].from && face.size < buckets[k].to) {
                ++result.total[k];
                result.found[k] += hidden >= 0.7;
            }
        }
        // For example, a 200 x 160 face grows by 50 and 40 on each side to 300 x 240. The
        // intersection with the whole image keeps the rectangle inside the mask.
        const int gx = face.box.width / 4, gy = face.box.height / 4;
        near_face(cv::Rect(face.box.x - gx, face.box.y - gy, face.box.width + 2 * gx, face.box.height + 2 * gy) & whole)
            .setTo(255);
    }
    result.covered_pixels += cv::countNonZero(covered);
    cv::Mat away;
    // Covered pixels that lie in no grown face box.
    cv::bitwise_and(covered, ~near_face, away);
    result.away_pixels += cv::countNonZero(away);
}

// The fast mode with another long side (negative: a single pass without the
// coarser levels), to choose it by.
std::vector<ScoredBox> boxes_shrunk(FaceDetector& detector, const cv::Mat& image, int long_side) {
    std::vector<ScoredBox> boxes;
    const cv::Mat rows = long_side < 0 ? detect_rows_shrunk(detector, image, -long_side)
                                       : detect_rows_pyramid(detector, image, long_side);
    for (int r = 0; r < rows.rows; ++r) {
        const float* row = rows.ptr<float>(r);
        if (auto box =
                target_box_for_row({row, 15}, image.cols, image.rows, "face", 2.2, 0.8, detector.min_face_size)) {
            boxes.push_back({*box, row[14]});
        }
    }
    return boxes;
}

// Writes the JSON by hand as a list of {file, faces} objects, each face an [x, y, width, height]
// array. Commas go only between entries, and the images are named sweep_1.jpg upward in photo
// order.
void save_fixture(const std::vector<bench::SweepPhoto>& photos, const fs::path& dir) {
    fs::create_directories(dir);
    std::ofstream labels(dir / "labels.json");
    labels << "[\n";
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const std::string name = "sweep_" + std::to_string(i + 1) + ".jpg";
        imwrite_unicode(dir / name, photos[i].image);
        labels << "  {\"file\": \"" << name << "\", \"faces\": [";
        for (std::size_t f = 0; f < photos[i].faces.size(); ++f) {
            const auto& face = photos[i].faces[f];
            labels << (f ? ", " : "") << "[" << face.box.x << ", " << face.box.y << ", " << face.box.width << ", "
                   << face.box.height << "]";
        }
        labels << "]}" << (i + 1 < photos.size() ? "," : "") << "\n";
    }
    labels << "]\n";
}

} // namespace

int main(int argc, char** argv) {
    // The work folder has a random name under the temp directory. The detector model is copied
    // into it, and the sweep is built from the full model path before the working directory
    // changes.
    const fs::path shared = VEILCAST_SHARED_DIR;
    const fs::path work = fs::temp_directory_path() / ("veilcast-eval-" + std::to_string(std::random_device{}()));
    fs::create_directories(work);
    fs::copy_file(shared / "models" / FaceDetector::model_file_name, work / FaceDetector::model_file_name);
    const std::vector<bench::SweepPhoto> photos =
        bench::scale_sweep(shared / "images" / "portraits", work / FaceDetector::model_file_name);
    bool compare_caps = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--write" && i + 1 < argc) {
            // This runs before the working directory moves to the work folder, so a relative DIR
            // resolves against the folder the tool was started in.
            save_fixture(photos, argv[++i]);
        } else if (std::string(argv[i]) == "--fast-sizes") {
            compare_caps = true;
        }
    }
    // The detectors below are created after this, with the copied model in the working directory.
    fs::current_path(work);

    std::size_t faces = 0;
    for (const auto& p : photos) {
        faces += p.faces.size();
    }
    std::printf("Scale sweep: %zu photos of 12 megapixels (4240 x 2832, some upright), %zu faces; OpenCV %s, %d "
                "threads\n\n",
                photos.size(), faces, CV_VERSION, cv::getNumThreads());
    std::printf("| confidence | mode |");
    for (const Bucket& b : buckets) {
        std::printf(" %d–%d px |", b.from, b.to == 3001 ? 3000 : b.to - 1);
    }
    std::printf(" covered area away from faces | detect time | × full |\n|---|---|");
    for (std::size_t k = 0; k < buckets.size(); ++k) {
        std::printf("---|");
    }
    std::printf("---|---|---|\n");

    // full_seconds is reset for each confidence. Full is the first variant, so the later ratios
    // divide by this pass's full time.
    for (double confidence : {0.3, 0.7}) {
        double full_seconds = 0;
        struct Variant {
            DetectMode mode;
            int long_side; // of the shrunk copy, for fast
        };
        std::vector<Variant> variants = {
            {DetectMode::full, 0}, {DetectMode::thorough, 0}, {DetectMode::fast, fast_mode_long_side}};
        if (compare_caps) {
            for (int cap : {1280, 1600, 1920, 2240}) {
                variants.push_back({DetectMode::fast, -cap}); // one pass, no pyramid
            }
            for (int cap : {1280, 1600}) {
                variants.push_back({DetectMode::fast, cap});
            }
        }
        for (const Variant& variant : variants) {
            const DetectMode mode = variant.mode;
            // Each variant gets a fresh detector, and its untimed warm-up keeps set-up cost out of
            // the timing.
            FaceDetector detector(confidence, 10);
            detector.detect_rows(photos[0].image); // the first detection pays for set-up
            ModeResult result;
            result.found.assign(buckets.size(), 0);
            result.total.assign(buckets.size(), 0);
            for (const auto& photo : photos) {
                const auto start = std::chrono::steady_clock::now();
                // Only the boxes are timed; scoring the photo falls outside the measured span.
                const auto boxes = variant.long_side == fast_mode_long_side || mode != DetectMode::fast
                                       ? detector.detect_scored(photo.image, "face", 2.2, 0.8, mode)
                                       : boxes_shrunk(detector, photo.image, variant.long_side);
                result.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                score_photo(photo, boxes, result);
            }
            if (mode == DetectMode::full) {
                full_seconds = result.seconds;
            }
            // The label is ", one pass at N" for negative caps, " at N" for caps other than the
            // default, and nothing for the standard modes.
            std::printf("| %.1f | %s%s |", confidence, detect_mode_name(mode),
                        variant.long_side < 0 ? (", one pass at " + std::to_string(-variant.long_side)).c_str()
                        : variant.long_side && variant.long_side != fast_mode_long_side
                            ? (" at " + std::to_string(variant.long_side)).c_str()
                            : "");
            for (std::size_t k = 0; k < buckets.size(); ++k) {
                std::printf(" %.2f (%d/%d) |", result.total[k] ? double(result.found[k]) / result.total[k] : 0.0,
                            result.found[k], result.total[k]);
            }
            // The away share is a percentage of all covered pixels (0 when nothing is covered).
            // The last column is this variant's time over the full mode's time.
            std::printf(" %.1f %% | %.1f s | %.2f |\n",
                        result.covered_pixels > 0 ? 100 * result.away_pixels / result.covered_pixels : 0.0,
                        result.seconds, result.seconds / full_seconds);
            std::fflush(stdout);
        }
    }
    // Leaves the work folder before deleting it.
    fs::current_path(shared.parent_path());
    fs::remove_all(work);
    return 0;
}
