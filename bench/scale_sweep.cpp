/*
 * Generates the scale-sweep photos, the same on every run. Six portraits are loaded, and each gets
 * the face box that cv::FaceDetectorYN finds on a shrunk copy. For every sweep size, items are cut
 * so the face's larger side equals that size; they are sorted by height and packed on shelves into
 * canvases, first fit, opening a landscape or upright canvas when none has room. paste blends each
 * crop in with a feathered ellipse and records the face box, which is exactly where the face lands
 * in the photo.
 */
#include "scale_sweep.hpp"

#include "imageio/image_io.hpp"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect/face.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

namespace veilcast::bench {
namespace {

// The photo is 12 megapixels. gap separates items from each other and from the photo's edges.
constexpr int long_side = 4240;
constexpr int short_side = 2832;
constexpr int gap = 24;

struct Portrait {
    cv::Mat image;
    cv::Rect2f face;
};

// size is the intended larger face side; placed_size is the crop times scale, rounded down.
struct Item {
    const Portrait* portrait = nullptr;
    int size = 0;
    cv::Rect2f crop;      // in the portrait
    double scale = 1;     // portrait pixels to photo pixels
    cv::Size placed_size; // the crop in the photo
};

// A row of items starting at y. Its height is set by the item that opened it, and x is the next
// free column.
struct Shelf {
    int y = 0;
    int height = 0;
    int x = 0;
};

// next_y is where the next shelf would start.
struct Canvas {
    SweepPhoto photo;
    std::vector<Shelf> shelves;
    int next_y = gap;
};

Portrait load_portrait(const std::filesystem::path& path, cv::FaceDetectorYN& detector) {
    Portrait p;
    p.image = imread_unicode(path);
    if (p.image.empty()) {
        throw std::runtime_error("cannot read " + path.string());
    }
    // At 1024 pixels these faces are too big for the detector (it returns
    // fragments); at 384 they are about 240 pixels, where it is sure of them.
    constexpr double label_scale = 384.0 / 1024.0;
    cv::Mat small;
    cv::resize(p.image, small, cv::Size(), label_scale, label_scale, cv::INTER_AREA);
    detector.setInputSize(small.size());
    cv::Mat rows;
    detector.detect(small, rows);
    // YuNet rows hold the box in columns 0 to 3 and the score in column 14; the highest-scoring
    // row is kept.
    if (rows.rows < 1) {
        throw std::runtime_error("no face found in " + path.string());
    }
    int best = 0;
    for (int r = 1; r < rows.rows; ++r) {
        if (rows.at<float>(r, 14) > rows.at<float>(best, 14)) {
            best = r;
        }
    }
    // Maps back to full size: x = 100 at the 384 scale becomes 266.7 at 1024.
    const auto at = [&](int c) { return static_cast<float>(rows.at<float>(best, c) / label_scale); };
    p.face = {at(0), at(1), at(2), at(3)};
    return p;
}

Item make_item(const Portrait& p, int size, cv::Size canvas_limit) {
    Item item;
    item.portrait = &p;
    item.size = size;
    // For example, a face 650 pixels on its larger side placed at size 20 gives a scale of 20 /
    // 650 ≈ 0.031.
    item.scale = size / static_cast<double>(std::max(p.face.width, p.face.height));
    // Head, hair and some shoulder around the face, as much as the photo holds.
    const float margin = 0.25f * std::max(p.face.width, p.face.height);
    cv::Rect2f crop(p.face.x - margin, p.face.y - margin, p.face.width + 2 * margin, p.face.height + 2 * margin);
    crop &= cv::Rect2f(0, 0, static_cast<float>(p.image.cols), static_cast<float>(p.image.rows));
    // The largest crop, in portrait pixels, whose scaled piece plus a gap on each side fits the
    // canvas.
    const float max_w = static_cast<float>((canvas_limit.width - 2 * gap) / item.scale);
    const float max_h = static_cast<float>((canvas_limit.height - 2 * gap) / item.scale);
    // Narrows around the face centre without moving the crop's start left of the margin crop.
    if (crop.width > max_w) {
        const float cx = p.face.x + p.face.width / 2;
        crop.x = std::max(crop.x, cx - max_w / 2);
        crop.width = max_w;
    }
    if (crop.height > max_h) {
        const float cy = p.face.y + p.face.height / 2;
        crop.y = std::max(crop.y, cy - max_h / 2);
        crop.height = max_h;
    }
    item.crop = crop;
    item.placed_size = {static_cast<int>(std::floor(crop.width * item.scale)),
                        static_cast<int>(std::floor(crop.height * item.scale))};
    return item;
}

// Tiles of 480 pixels are enlarged from random 180-pixel corners of the portraits, with the last
// row and column clipped to the photo. Because rng is shared with the caller, each background
// depends on how many were drawn before it.
cv::Mat background(cv::Size size, const std::vector<Portrait>& portraits, std::mt19937& rng) {
    cv::Mat photo(size, CV_8UC3);
    constexpr int tile = 480;
    constexpr int patch = 180;
    for (int y = 0; y < size.height; y += tile) {
        for (int x = 0; x < size.width; x += tile) {
            const Portrait& p = portraits[rng() % portraits.size()];
            const int corner = static_cast<int>(rng() % 4);
            // Bit 0 of corner picks the right edge, bit 1 the bottom.
            const cv::Rect from(corner % 2 ? p.image.cols - patch : 0, corner / 2 ? p.image.rows - patch : 0, patch,
                                patch);
            cv::Mat scaled;
            cv::resize(p.image(from), scaled, cv::Size(tile, tile), 0, 0, cv::INTER_CUBIC);
            const cv::Rect to = cv::Rect(x, y, tile, tile) & cv::Rect(0, 0, size.width, size.height);
            scaled(cv::Rect(0, 0, to.width, to.height)).copyTo(photo(to));
        }
    }
    return photo;
}

void paste(Canvas& canvas, const Item& item, cv::Point at) {
    const Portrait& p = *item.portrait;
    cv::Mat piece;
    // Resample straight from the portrait so the face box keeps its exact place.
    const cv::Mat to_piece =
        (cv::Mat_<double>(2, 3) << item.scale, 0, -item.crop.x * item.scale, 0, item.scale, -item.crop.y * item.scale);
    // Shrinking resizes the crop with area averaging. Enlarging uses warpAffine with the crop's
    // fractional offset, replicating pixels past the portrait's edges.
    const int interpolation = item.scale < 1 ? cv::INTER_AREA : cv::INTER_CUBIC;
    if (interpolation == cv::INTER_AREA) {
        cv::Mat roi = p.image(cv::Rect(item.crop) & cv::Rect(0, 0, p.image.cols, p.image.rows));
        cv::resize(roi, piece, item.placed_size, 0, 0, cv::INTER_AREA);
    } else {
        cv::warpAffine(p.image, piece, to_piece, item.placed_size, cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    }
    // The ellipse's half-axes are 46 % of the piece and it is feathered by a Gaussian of 3 % of
    // the smaller side, at least 1. A 400 x 500 piece gets half-axes 184 x 230 and sigma 12.
    // Outside the ellipse the background stays.
    cv::Mat mask(item.placed_size, CV_32F, cv::Scalar(0));
    const cv::Point centre(item.placed_size.width / 2, item.placed_size.height / 2);
    cv::ellipse(mask, centre, cv::Size(item.placed_size.width * 46 / 100, item.placed_size.height * 46 / 100), 0, 0,
                360, cv::Scalar(1), cv::FILLED);
    const double sigma = std::max(1.0, 0.03 * std::min(item.placed_size.width, item.placed_size.height));
    cv::GaussianBlur(mask, mask, cv::Size(), sigma);
    cv::Mat target = canvas.photo.image(cv::Rect(at, item.placed_size));
    cv::Mat piece_f, target_f, mask3;
    piece.convertTo(piece_f, CV_32FC3);
    target.convertTo(target_f, CV_32FC3);
    cv::merge(std::vector<cv::Mat>{mask, mask, mask}, mask3);
    // Each pixel is piece * m + background * (1 - m). convertTo saturates back to 8 bits and
    // writes through target into the canvas.
    cv::Mat blended = piece_f.mul(mask3) + target_f.mul(cv::Scalar(1, 1, 1) - mask3);
    blended.convertTo(target, CV_8UC3);

    const cv::Rect2f face_in_crop(static_cast<float>((p.face.x - item.crop.x) * item.scale),
                                  static_cast<float>((p.face.y - item.crop.y) * item.scale),
                                  static_cast<float>(p.face.width * item.scale),
                                  static_cast<float>(p.face.height * item.scale));
    // The face box is rounded at the placement offset. A box reaching outside the placed piece
    // throws, because its label would be wrong.
    const cv::Rect face_box(cvRound(at.x + static_cast<double>(face_in_crop.x)),
                            cvRound(at.y + static_cast<double>(face_in_crop.y)), cvRound(face_in_crop.width),
                            cvRound(face_in_crop.height));
    if ((face_box & cv::Rect(at, item.placed_size)) != face_box) {
        throw std::logic_error("the face of " + std::to_string(item.size) + " px was cut off");
    }
    // The label keeps the nominal sweep size, not the rounded side.
    canvas.photo.faces.push_back({face_box, item.size});
}

// Tries the shelves in order and takes the first that is tall enough with room left. Otherwise it
// opens a shelf at next_y sized to this item, if the item fits in height and in width with two
// gaps. The recursive call then lands on that new shelf, since the earlier shelves still refuse.
bool place_on(Canvas& canvas, const Item& item) {
    const cv::Size size = canvas.photo.image.size();
    for (Shelf& shelf : canvas.shelves) {
        if (item.placed_size.height <= shelf.height && shelf.x + item.placed_size.width + gap <= size.width) {
            paste(canvas, item, {shelf.x, shelf.y});
            shelf.x += item.placed_size.width + gap;
            return true;
        }
    }
    if (canvas.next_y + item.placed_size.height + gap <= size.height &&
        item.placed_size.width + 2 * gap <= size.width) {
        canvas.shelves.push_back({canvas.next_y, item.placed_size.height, gap});
        canvas.next_y += item.placed_size.height + gap;
        return place_on(canvas, item);
    }
    return false;
}

} // namespace

// Thirty sizes from 20 to 3000, in steps of about a quarter to a half between neighbours.
std::vector<int> scale_sweep_sizes() {
    return {20,  24,  28,  32,  40,  48,  56,  64,  80,   96,   113,  128,  160,  192,  226,
            256, 320, 384, 452, 512, 640, 768, 905, 1024, 1280, 1536, 1810, 2048, 2560, 3000};
}

std::vector<SweepPhoto> scale_sweep(const std::filesystem::path& portraits_dir,
                                    const std::filesystem::path& model_path) {
    // The 320 x 320 size is reset to each shrunk portrait by load_portrait. The score threshold is
    // 0.5, the NMS threshold 0.3 and at most 5000 candidates are kept.
    auto detector = cv::FaceDetectorYN::create(model_path.string(), "", cv::Size(320, 320), 0.5f, 0.3f, 5000);
    std::vector<Portrait> portraits;
    for (int i = 1; i <= 6; ++i) {
        portraits.push_back(load_portrait(portraits_dir / ("portrait_0" + std::to_string(i) + ".jpg"), *detector));
    }

    const cv::Size landscape(long_side, short_side);
    const cv::Size upright(short_side, long_side);
    std::vector<Item> items;
    int next_portrait = 0;
    for (int size : scale_sweep_sizes()) {
        // 23 sizes lie below 1024 and 7 at or above, so 76 items, with portraits taken in turn
        // across all of them.
        const int copies = size < 1024 ? 3 : 1;
        for (int c = 0; c < copies; ++c) {
            const Portrait& p = portraits[static_cast<std::size_t>(next_portrait++ % 6)];
            Item item = make_item(p, size, landscape);
            const double face_h = p.face.height * item.scale;
            // A face that does not fit well in the landscape height is cut against the upright
            // limit instead. A face 2560 tall gives 2560 + 48 = 2608, which exceeds 0.9 × 2832 =
            // 2548.8.
            if (face_h + 2 * gap > short_side * 0.9) {
                item = make_item(p, size, upright);
            }
            items.push_back(item);
        }
    }
    // Tallest first, so each shelf's height comes from its tallest item. The stable sort keeps the
    // generation order among equal heights, which keeps the packing the same on every run.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.placed_size.height > b.placed_size.height; });

    // A fixed seed, so the backgrounds repeat on every run.
    std::mt19937 rng(2026);
    std::vector<Canvas> canvases;
    for (const Item& item : items) {
        // any_of stops at the first canvas that accepts the item, and place_on pastes into that
        // canvas as a side effect.
        const bool placed = std::any_of(canvases.begin(), canvases.end(), [&](Canvas& c) { return place_on(c, item); });
        if (!placed) {
            Canvas canvas;
            // A new canvas is upright only when the item is too tall for the landscape height. If
            // even a fresh canvas refuses it, building stops.
            const bool tall = item.placed_size.height + 2 * gap > short_side;
            canvas.photo.image = background(tall ? upright : landscape, portraits, rng);
            canvases.push_back(std::move(canvas));
            if (!place_on(canvases.back(), item)) {
                throw std::runtime_error("a face of " + std::to_string(item.size) + " px does not fit a photo");
            }
        }
    }
    std::vector<SweepPhoto> photos;
    for (Canvas& c : canvases) {
        photos.push_back(std::move(c.photo));
    }
    return photos;
}

} // namespace veilcast::bench
