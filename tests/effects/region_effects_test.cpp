/*
 * Tests process_roi, which applies a mosaic or a Gaussian blur in place to the part of a rectangle
 * inside a BGR image. It also tests strength_for_region and blur_sigma, which scale an effect's
 * strength with region size. Random-noise images make equal neighbouring pixels rare, so a mask of
 * changed pixels shows what an effect touched, and runs of equal neighbours count mosaic cells.
 * Expected images are rebuilt with the same OpenCV calls and compared with a largest difference of
 * zero.
 */
#include "effects/region_effects.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <random>
#include <set>

namespace veilcast {
namespace {

// Seeded, so the same size and seed always give the same image. Each channel keeps only the low
// byte of a generator value.
cv::Mat noise(int w, int h, unsigned seed = 1) {
    cv::Mat img(h, w, CV_8UC3);
    std::mt19937 random(seed);
    for (auto it = img.begin<cv::Vec3b>(); it != img.end<cv::Vec3b>(); ++it) {
        *it = {static_cast<uchar>(random()), static_cast<uchar>(random()), static_cast<uchar>(random())};
    }
    return img;
}

// Pixels that differ between two images, as a mask.
cv::Mat changed(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    cv::Mat grey;
    cv::cvtColor(diff, grey, cv::COLOR_BGR2GRAY);
    // Marks pixels whose difference, converted to grey, is above zero.
    return grey > 0;
}

// Lengths of the runs of equal pixels along row `y` between x0 and x1.
std::vector<int> runs(const cv::Mat& img, int y, int x0, int x1) {
    // The first pixel starts a run of one. Each pixel equal to its left neighbour extends the last
    // run, and any other pixel starts a new run, so the size of the result is the number of runs.
    std::vector<int> lengths{1};
    for (int x = x0 + 1; x < x1; ++x) {
        if (img.at<cv::Vec3b>(y, x) == img.at<cv::Vec3b>(y, x - 1)) {
            ++lengths.back();
        } else {
            lengths.push_back(1);
        }
    }
    return lengths;
}

TEST(Mosaic, MatchesLinearShrinkThenNearestEnlarge) {
    const cv::Mat original = noise(200, 150);
    cv::Mat img = original.clone();
    // Strength 16 over a 100 x 50 box gives 100/16 = 6 cells across and 50/16 = 3 down, matching
    // the 6 x 3 shrink rebuilt below.
    process_roi(img, 30, 20, 100, 50, 16, "mosaic");

    cv::Mat small, expected;
    cv::resize(original(cv::Rect(30, 20, 100, 50)), small, cv::Size(6, 3), 0, 0, cv::INTER_LINEAR);
    cv::resize(small, expected, cv::Size(100, 50), 0, 0, cv::INTER_NEAREST);
    EXPECT_EQ(cv::norm(img(cv::Rect(30, 20, 100, 50)), expected, cv::NORM_INF), 0);
    // Cells of 16 or 17 pixels, six across.
    const auto across = runs(img, 25, 30, 130);
    EXPECT_EQ(across.size(), 6u);
    for (int length : across) {
        EXPECT_TRUE(length == 16 || length == 17) << length;
    }
    // Nothing outside the box changes.
    cv::Mat outside = changed(original, img);
    outside(cv::Rect(30, 20, 100, 50)).setTo(0);
    EXPECT_EQ(cv::countNonZero(outside), 0);
}

TEST(Mosaic, NarrowBoxesBecomeOneCellAcross) {
    struct Case {
        int width;
        int strength;
        std::size_t cells;
    };
    // Width 31 at strength 16 is one cell and 32 is two, a width of 10 still gets one cell, and a
    // strength of 1 over 8 pixels gives 4 cells rather than 8.
    for (const Case& c : {Case{31, 16, 1}, Case{10, 16, 1}, Case{32, 16, 2}, Case{9, 3, 3}, Case{8, 1, 4}}) {
        cv::Mat img = noise(64, 64, 7);
        process_roi(img, 5, 5, c.width, 40, c.strength, "mosaic");
        EXPECT_EQ(runs(img, 10, 5, 5 + c.width).size(), c.cells) << c.width << " at " << c.strength;
    }
}

TEST(RegionEffects, BoxesAreClippedNotShifted) {
    const cv::Mat original = noise(100, 80);
    for (const char* effect : {"mosaic", "blur"}) {
        cv::Mat img = original.clone();
        // The box (-10, -5, 50, 30) is clipped to the part inside the image, (0, 0, 40, 25). It is
        // not moved to keep its size.
        process_roi(img, -10, -5, 50, 30, 8, effect);
        cv::Rect touched = cv::boundingRect(changed(original, img));
        EXPECT_EQ(touched.x, 0) << effect;
        EXPECT_EQ(touched.y, 0) << effect;
        EXPECT_LE(touched.br().x, 40) << effect;
        EXPECT_LE(touched.br().y, 25) << effect;

        // Wholly outside, or empty: unchanged.
        for (const cv::Rect& box : {cv::Rect(100, 0, 20, 20), cv::Rect(-30, 10, 30, 10), cv::Rect(5, 5, 0, 10),
                                    cv::Rect(5, 5, 10, -3), cv::Rect(0x7ffffff0, 0, 0x7ffffff0, 10)}) {
            cv::Mat untouched = original.clone();
            process_roi(untouched, box.x, box.y, box.width, box.height, 8, effect);
            EXPECT_EQ(cv::norm(untouched, original, cv::NORM_INF), 0) << effect << " " << box;
        }
    }
}

TEST(Blur, SeesOnlyTheRegionMirroredAtItsEdges) {
    const cv::Mat original = noise(120, 90);
    const cv::Rect box(20, 15, 50, 40);
    for (int strength : {1, 3, 16, 60}) {
        cv::Mat img = original.clone();
        process_roi(img, box.x, box.y, box.width, box.height, strength, "blur");
        // The region blurred as an image of its own.
        cv::Mat expected;
        // The kernel side is 2*strength+1, so strength 16 gives 33.
        const int k = strength * 2 + 1;
        // Blurring a copy of the region alone, with reflect-101 borders, proves that no pixel
        // outside the box enters the result.
        cv::GaussianBlur(original(box).clone(), expected, cv::Size(k, k), 0, 0, cv::BORDER_REFLECT_101);
        EXPECT_EQ(cv::norm(img(box), expected, cv::NORM_INF), 0) << strength;
        cv::Mat outside = changed(original, img);
        outside(box).setTo(0);
        EXPECT_EQ(cv::countNonZero(outside), 0) << strength;
    }
}

TEST(Blur, FlatRegionKeepsItsColourWhateverSurroundsIt) {
    cv::Mat img = noise(100, 100);
    img(cv::Rect(30, 30, 20, 20)).setTo(cv::Scalar(12, 200, 99));
    process_roi(img, 30, 30, 20, 20, 60, "blur"); // kernel far larger than the region
    cv::Mat region = img(cv::Rect(30, 30, 20, 20));
    // Mirroring a flat region yields only that colour, so even a 121-wide kernel leaves it
    // unchanged.
    EXPECT_EQ(cv::norm(region, cv::Mat(20, 20, CV_8UC3, cv::Scalar(12, 200, 99)), cv::NORM_INF), 0);
}

TEST(RegionEffects, AnyEffectOtherThanMosaicBlurs) {
    const cv::Mat original = noise(60, 60);
    cv::Mat blurred = original.clone();
    process_roi(blurred, 10, 10, 30, 30, 5, "blur");
    // Only the exact name "mosaic" selects the mosaic. An empty name, "Mosaic" and anything else
    // blur.
    for (const char* effect : {"", "Mosaic", "gaussian"}) {
        cv::Mat img = original.clone();
        process_roi(img, 10, 10, 30, 30, 5, effect);
        EXPECT_EQ(cv::norm(img, blurred, cv::NORM_INF), 0) << effect;
    }
}

TEST(RegionEffects, OverlappingBoxesCompound) {
    const cv::Mat original = noise(80, 80);
    cv::Mat img = original.clone();
    process_roi(img, 10, 10, 40, 40, 4, "blur");
    process_roi(img, 30, 30, 40, 40, 4, "blur");
    cv::Mat expected = original.clone();
    // The second blur reads pixels that the first has already changed where the boxes overlap, so
    // the expected image applies both blurs in the same order.
    cv::GaussianBlur(expected(cv::Rect(10, 10, 40, 40)).clone(), expected(cv::Rect(10, 10, 40, 40)), cv::Size(9, 9), 0,
                     0, cv::BORDER_REFLECT_101);
    cv::Mat second;
    cv::GaussianBlur(expected(cv::Rect(30, 30, 40, 40)).clone(), second, cv::Size(9, 9), 0, 0, cv::BORDER_REFLECT_101);
    second.copyTo(expected(cv::Rect(30, 30, 40, 40)));
    EXPECT_EQ(cv::norm(img, expected, cv::NORM_INF), 0);
}

TEST(RegionEffects, WorksInPlaceAndReturnsTheSameImage) {
    cv::Mat img = noise(50, 50);
    const uchar* data = img.data;
    // The returned reference is the argument itself, and the unchanged data pointer shows that no
    // new buffer was allocated.
    cv::Mat& result = process_roi(img, 5, 5, 30, 30, 16, "mosaic");
    EXPECT_EQ(&result, &img);
    EXPECT_EQ(img.data, data);
}

TEST(RelativeStrength, GrowsWithTheRegionAndNeverFallsBelowTheGivenStrength) {
    struct Case {
        int w, h, strength, cells, expected;
    };
    // Cells of 0 turns the scaling off. Otherwise the larger side divided by the cell count is
    // rounded up, but never below the given strength: 100/8 = 12.5 gives 13, and 1501/8 = 187.6
    // gives 188. The last case halves 2e9 without overflowing.
    for (const Case& c : {Case{100, 100, 16, 0, 16},    // off
                          Case{100, 100, 16, 8, 16},    // 13 would be weaker than asked
                          Case{100, 100, 3, 8, 13},     // 12.5 rounded up
                          Case{1500, 1200, 16, 8, 188}, // the larger side decides
                          Case{900, 1501, 60, 8, 188},  // on either axis
                          Case{0, 0, 16, 8, 16},        // nothing to cover
                          Case{2000000000, 5, 3, 2, 1000000000}}) {
        EXPECT_EQ(strength_for_region(c.w, c.h, c.strength, c.cells), c.expected)
            << c.w << "x" << c.h << " strength " << c.strength << " cells " << c.cells;
    }
}

// Cells across one row of a mosaic: runs of equal neighbouring pixels.
int cells_across(const cv::Mat& img, int y, int x0, int w) {
    int runs = 1;
    for (int x = x0 + 1; x < x0 + w; ++x) {
        // Adds one at each change between neighbours, on top of the first run.
        runs += img.at<cv::Vec3b>(y, x) != img.at<cv::Vec3b>(y, x - 1);
    }
    return runs;
}

TEST(RelativeStrength, SmallAndLargeRegionsKeepTheSameNumberOfCells) {
    std::vector<int> counts;
    for (int side : {100, 1500}) {
        cv::Mat img = noise(side + 20, side + 20);
        // Strength 3 with 8 cells becomes 13 for the 100 side and 188 for the 1500 side, so both
        // mosaics should come out 7 or 8 cells across.
        const int strength = strength_for_region(side, side, 3, 8);
        process_roi(img, 10, 10, side, side, strength, "mosaic");
        counts.push_back(cells_across(img, 10 + side / 2, 10, side));
    }
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_LE(counts[0], 8);
    EXPECT_GE(counts[0], 7);
}

TEST(RelativeStrength, BlurSigmaIsOpenCvsForTheKernel) {
    // Kernels of 9 and less come from OpenCV's fixed tables instead.
    for (int strength : {5, 16, 60, 188}) {
        // blur_sigma must equal, to within 1e-12, the sigma that OpenCV derives when it is given
        // zero for this kernel size.
        const int k = 2 * strength + 1;
        const cv::Mat derived = cv::getGaussianKernel(k, 0, CV_64F);
        const cv::Mat stated = cv::getGaussianKernel(k, blur_sigma(strength), CV_64F);
        EXPECT_LT(cv::norm(derived, stated, cv::NORM_INF), 1e-12) << strength;
    }
}

} // namespace
} // namespace veilcast
