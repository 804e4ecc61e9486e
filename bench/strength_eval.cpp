// How much of a face a cover leaves, per face size, for absolute and relative
// strength. Usage:
//   veilcast_strength_eval                 the table over the scale sweep
//   veilcast_strength_eval --crops OUT.png one portrait at 1, 12 and 24
//                                          megapixels: as shot, strength 16,
//                                          --cells 8
#include "scale_sweep.hpp"

#include "detection/face_detector.hpp"
#include "effects/region_effects.hpp"
#include "imageio/image_io.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace veilcast;

namespace {

// Coarser half-open size ranges than the detection table, by the larger side of the labelled box.
struct Bucket {
    int from, to;
};
const std::vector<Bucket> buckets = {{20, 64}, {64, 256}, {256, 1024}, {1024, 3001}};

// cells 0 leaves the strength as given; otherwise strength_for_region is also given a cell count.
struct Setting {
    const char* name;
    int strength;
    int cells;
};
const std::vector<Setting> settings = {{"strength 16", 16, 0}, {"strength 60", 60, 0}, {"--cells 8", 16, 8}};

// The region covering `face`: the detected box that overlaps it most.
const ScoredBox* region_of(const cv::Rect& face, const std::vector<ScoredBox>& boxes) {
    const ScoredBox* best = nullptr;
    int best_shared = 0;
    for (const ScoredBox& b : boxes) {
        const int shared = (face & cv::Rect(b.box.x, b.box.y, b.box.w, b.box.h)).area();
        if (shared > best_shared) {
            best_shared = shared;
            best = &b;
        }
    }
    return best_shared * 2 >= face.area() ? best : nullptr;
}

void table(const fs::path& shared) {
    // The bare model name resolves in the working directory, which main has set to the work folder
    // holding the copied model.
    const auto photos = bench::scale_sweep(shared / "images" / "portraits", FaceDetector::model_file_name);
    FaceDetector detector(0.3, 10);
    std::vector<std::vector<ScoredBox>> found;
    for (const auto& photo : photos) {
        // Detection runs once per photo, and all three settings reuse the results.
        found.push_back(detector.detect_scored(photo.image, "face", 2.2, 0.8, DetectMode::thorough));
    }
    std::printf("Faces of the scale sweep found by --detect thorough; per face: mosaic cells across its region "
                "(most in the bucket), blur sigma / region width (least in the bucket)\n\n| setting |");
    for (const Bucket& b : buckets) {
        std::printf(" %d–%d px: cells | sigma/width |", b.from, b.to == 3001 ? 3000 : b.to - 1);
    }
    std::printf("\n|---|");
    for (std::size_t k = 0; k < buckets.size(); ++k) {
        std::printf("---|---|");
    }
    std::printf("\n");
    for (const Setting& s : settings) {
        std::printf("| %s |", s.name);
        for (const Bucket& bucket : buckets) {
            // A bucket with no matched face prints 0 cells and a share of 1e9.
            int most_cells = 0;
            double least_share = 1e9;
            for (std::size_t p = 0; p < photos.size(); ++p) {
                for (const auto& face : photos[p].faces) {
                    if (face.size < bucket.from || face.size >= bucket.to) {
                        continue;
                    }
                    const ScoredBox* region = region_of(face.box, found[p]);
                    if (region == nullptr) {
                        continue;
                    }
                    const int strength = strength_for_region(region->box.w, region->box.h, s.strength, s.cells);
                    // Cells across the region are its width over the strength, with the strength
                    // taken as at least 2 and the count as at least 1. A width of 320 at strength
                    // 16 gives 20 cells.
                    most_cells = std::max(most_cells, std::max(1, region->box.w / std::max(2, strength)));
                    least_share = std::min(least_share, blur_sigma(strength) / region->box.w);
                }
            }
            std::printf(" %d | %.3f |", most_cells, least_share);
        }
        std::printf("\n");
    }
}

void crops(const fs::path& shared, const fs::path& out) {
    const cv::Mat portrait = imread_unicode(shared / "images" / "portraits" / "portrait_02.jpg");
    FaceDetector detector(0.3, 10);
    std::vector<cv::Mat> rows;
    for (double megapixels : {1.0, 12.0, 24.0}) {
        // A 3:2 photo whose height the portrait fills, as a phone portrait would.
        const int height = static_cast<int>(std::lround(std::sqrt(megapixels * 1e6 / 1.5)));
        const int width = height * 3 / 2;
        cv::Mat photo(height, width, CV_8UC3, cv::Scalar(120, 130, 140));
        // The portrait becomes a centred square the photo's height tall, averaged when shrunk and
        // cubic when enlarged.
        cv::resize(portrait, photo(cv::Rect((width - height) / 2, 0, height, height)), cv::Size(height, height), 0, 0,
                   height < portrait.rows ? cv::INTER_AREA : cv::INTER_CUBIC);
        const auto boxes = detector.detect_scored(photo, "face", 2.2, 0.8, DetectMode::thorough);
        if (boxes.empty()) {
            throw std::runtime_error("no face at " + std::to_string(megapixels) + " MP");
        }
        const TargetBox& b = boxes[0].box;
        std::vector<cv::Mat> tiles;
        // -1 leaves the face as shot, 0 uses strength 16 alone, and 8 uses strength 16 with 8
        // cells.
        for (int cells : {-1, 0, 8}) {
            cv::Mat covered = photo.clone();
            if (cells >= 0) {
                process_roi(covered, b.x, b.y, b.w, b.h, strength_for_region(b.w, b.h, 16, cells), "mosaic");
            }
            cv::Mat tile;
            // Each tile is 240 wide with the region's aspect ratio, using integer division for the
            // height.
            cv::resize(covered(cv::Rect(b.x, b.y, b.w, b.h)), tile, cv::Size(240, 240 * b.h / b.w), 0, 0,
                       cv::INTER_AREA);
            tiles.push_back(tile);
        }
        cv::Mat row;
        cv::hconcat(tiles, row);
        // Each row is cut to at most 300 pixels tall, and clone copies the cut out of the row.
        rows.push_back(row(cv::Rect(0, 0, row.cols, std::min(row.rows, 300))).clone());
        std::printf("%.0f MP (%dx%d): face region %d px wide; strength 16 leaves %d cells, --cells 8 leaves %d\n",
                    megapixels, width, height, b.w, b.w / 16, b.w / strength_for_region(b.w, b.h, 16, 8));
    }
    // All rows are trimmed to the shortest so the sheet has rows of one height.
    const int h = std::min({rows[0].rows, rows[1].rows, rows[2].rows});
    for (cv::Mat& r : rows) {
        r = r(cv::Rect(0, 0, r.cols, h)).clone();
    }
    cv::Mat sheet;
    cv::vconcat(rows, sheet);
    imwrite_unicode(out, sheet);
}

} // namespace

int main(int argc, char** argv) {
    // Absolute, because the working directory changes before the shared folder is used.
    const fs::path shared = fs::absolute(VEILCAST_SHARED_DIR);
    const fs::path work = fs::temp_directory_path() / ("veilcast-strength-" + std::to_string(std::random_device{}()));
    fs::create_directories(work);
    fs::copy_file(shared / "models" / FaceDetector::model_file_name, work / FaceDetector::model_file_name);
    // --crops takes effect only with its file argument, which is made absolute before the
    // directory change. Otherwise the table is printed.
    const fs::path out = argc > 2 && std::string(argv[1]) == "--crops" ? fs::absolute(argv[2]) : fs::path();
    fs::current_path(work);
    if (!out.empty()) {
        crops(shared, out);
    } else {
        table(shared);
    }
    // Leaves the work folder before deleting it.
    fs::current_path(shared);
    fs::remove_all(work);
    return 0;
}
