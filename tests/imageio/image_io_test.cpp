/*
 * Tests the image file helpers image_extension, imread_unicode and imwrite_unicode, and the atomic
 * writer behind them. Each test encodes images in memory with cv::imencode and writes raw bytes,
 * so it controls exactly what is on disk. format_of judges written files by their leading
 * signature rather than their name. StdoutCapture checks the single "imread error: " or "imwrite
 * error: " report, and no_leftovers checks that no atomic-write temporary file remains after
 * either success or failure.
 */
#include "imageio/atomic_file.hpp"
#include "imageio/image_io.hpp"

#include "support/test_environment.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace veilcast {
namespace {

using test::read_bytes;
using test::StdoutCapture;
using test::TempDir;
using test::write_bytes;

// Gives each pixel a predictable, position-dependent colour, so that a lossless round trip shows a
// NORM_INF distance of zero; the uchar casts wrap values, for example x = 40 gives 280, which is
// stored as 24.
cv::Mat gradient(int w, int h) {
    cv::Mat img(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            img.at<cv::Vec3b>(y, x) = {static_cast<uchar>(x * 7), static_cast<uchar>(y * 5),
                                       static_cast<uchar>((x + y) * 3)};
        }
    }
    return img;
}

// Returns the in-memory encoding as a byte string in the format chosen by ext, so tests can store
// that content under a name of a different format.
std::string encoded(const std::string& ext, const cv::Mat& img) {
    std::vector<uchar> bytes;
    cv::imencode(ext, img, bytes);
    return {bytes.begin(), bytes.end()};
}

// What format a file's bytes are in, by signature.
std::string format_of(const std::filesystem::path& path) {
    const std::string bytes = read_bytes(path);
    // rfind with position 0 only looks at the start, so this is a starts-with test.
    if (bytes.rfind("\xFF\xD8\xFF", 0) == 0)
        return "jpeg";
    if (bytes.rfind("\x89PNG", 0) == 0)
        return "png";
    if (bytes.rfind("BM", 0) == 0)
        return "bmp";
    // RIFF containers carry their 4-byte type at bytes 8 to 11, after the 4-byte size field.
    if (bytes.rfind("RIFF", 0) == 0 && bytes.substr(8, 4) == "WEBP")
        return "webp";
    return "other";
}

// Only the entries directly in dir are checked, not its subfolders.
bool no_leftovers(const std::filesystem::path& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (is_atomic_write_leftover(entry.path().filename())) {
            return false;
        }
    }
    return true;
}

TEST(ImageExtension, FollowsTheLastComponentsLastDot) {
    // Only the last component counts, so "dir.x/a" has none; ".png" and "..png" give no extension
    // while ".a.png" gives ".png"; case is kept as written and a trailing dot yields ".".
    const std::pair<const char*, const char*> cases[] = {
        {"a.jpg", ".jpg"},  {"a.JPG", ".JPG"},       {"dir.x/a", ""},         {".png", ""}, {"..png", ""},
        {".a.png", ".png"}, {"a.tar.webp", ".webp"}, {"dir/b.Jpeg", ".Jpeg"}, {"a.", "."},  {"写真/顔.png", ".png"},
    };
    for (const auto& [path, ext] : cases) {
        EXPECT_EQ(image_extension(path), ext) << path;
    }
}

TEST(ImageIo, JapanesePathsReadAndWriteLikeAnyOther) {
    TempDir dir;
    // The folder and file names are non-ASCII; the round trip must be exact and must print
    // nothing.
    const auto folder = dir / u8"写真フォルダ" / u8"旅行";
    std::filesystem::create_directories(folder);
    const cv::Mat img = gradient(64, 48);
    StdoutCapture out;
    ASSERT_TRUE(imwrite_unicode(folder / u8"顔写真.png", img));
    const cv::Mat back = imread_unicode(folder / u8"顔写真.png");
    ASSERT_FALSE(back.empty());
    // A NORM_INF of zero means no channel differs by even one level, which is possible here
    // because PNG is lossless.
    EXPECT_EQ(cv::norm(back, img, cv::NORM_INF), 0);
    EXPECT_EQ(out.text(), "");
}

TEST(ImageIo, UnreadableFilesGiveAnEmptyImage) {
    TempDir dir;
    write_bytes(dir / "zero.jpg", "");
    write_bytes(dir / "text.jpg", "this is not an image\n");
    std::filesystem::create_directory(dir / "folder.jpg");
    struct Case {
        const char* name;
        int lines; // "imread error: " lines expected
    };
    // Empty, missing and directory paths each print one "imread error: " line, while a file
    // holding plain text gives an empty image with no line.
    for (const Case& c : {Case{"zero.jpg", 1}, Case{"missing.jpg", 1}, Case{"text.jpg", 0}, Case{"folder.jpg", 1}}) {
        StdoutCapture out;
        EXPECT_TRUE(imread_unicode(dir / c.name).empty()) << c.name;
        EXPECT_EQ(out.line_count(), c.lines) << c.name << ": " << out.text();
        if (c.lines > 0) {
            EXPECT_EQ(out.text().rfind("imread error: ", 0), 0u) << out.text();
        }
    }
}

TEST(ImageIo, ReadsByContentAndWritesByName) {
    TempDir dir;
    const cv::Mat img = gradient(32, 16);
    // The content is PNG but the name says .jpg; the lossless comparison passes only if the
    // decoder follows the bytes.
    write_bytes(dir / "x.jpg", encoded(".png", img)); // a PNG named .jpg
    const cv::Mat decoded = imread_unicode(dir / "x.jpg");
    ASSERT_FALSE(decoded.empty());
    EXPECT_EQ(cv::norm(decoded, img, cv::NORM_INF), 0) << "decoded as the lossless PNG it is";
    // Writing to the same .jpg name yields JPEG bytes, so the output format follows the extension,
    // not the earlier content.
    ASSERT_TRUE(imwrite_unicode(dir / "x.jpg", decoded));
    EXPECT_EQ(format_of(dir / "x.jpg"), "jpeg");

    // Extension matching ignores case: .JPG, .PNG and .WebP map to their formats just like the
    // lower-case names.
    for (const auto& [name, format] : std::initializer_list<std::pair<const char*, const char*>>{
             {"a.JPG", "jpeg"}, {"b.jpeg", "jpeg"}, {"c.PNG", "png"}, {"d.bmp", "bmp"}, {"e.WebP", "webp"}}) {
        ASSERT_TRUE(imwrite_unicode(dir / name, img)) << name;
        EXPECT_EQ(format_of(dir / name), format) << name;
    }
    // WebP is written lossless by default.
    EXPECT_EQ(cv::norm(imread_unicode(dir / "e.WebP"), img, cv::NORM_INF), 0);
}

TEST(ImageIo, DecodesTheListedFormatsOnlyAndLeavesNoDescriptorOpen) {
    TempDir dir;
    const cv::Mat img = gradient(32, 16);
    for (const char* ext : {".jpg", ".png", ".bmp", ".webp"}) {
        // Every listed format is stored under a .jpg name, for example "listed.png.jpg", so each
        // decode is chosen by content.
        write_bytes(dir / (std::string("listed") + ext + ".jpg"), encoded(ext, img));
        EXPECT_FALSE(imread_unicode(dir / (std::string("listed") + ext + ".jpg")).empty()) << ext;
    }
    // Formats OpenCV also knows, named like a photo: Radiance HDR (whose
    // decoder leaked a descriptor on a damaged header), PPM, Sun raster.
    write_bytes(dir / "hdr.jpg", encoded(".hdr", cv::Mat(img.size(), CV_32FC3, cv::Scalar(0.5, 0.5, 0.5))));
    write_bytes(dir / "damaged_hdr.jpg", "#?RGBE\n\n");
    write_bytes(dir / "ppm.jpg", encoded(".ppm", img));
    write_bytes(dir / "sun.jpg", encoded(".ras", img));
    // Counts the entries of /proc/self/fd, the descriptors this Linux process has open; the
    // iterator's own descriptor is counted the same way in both calls.
    const auto open_descriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
    };
    const auto before = open_descriptors();
    // Twenty rounds over the four files mean a leak of even one descriptor per read shows up as a
    // difference of at least 20.
    for (int round = 0; round < 20; ++round) {
        for (const char* name : {"hdr.jpg", "damaged_hdr.jpg", "ppm.jpg", "sun.jpg"}) {
            StdoutCapture out;
            // These formats are refused silently: the result is an empty image and no output line.
            EXPECT_TRUE(imread_unicode(dir / name).empty()) << name;
            EXPECT_EQ(out.text(), "") << name;
        }
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST(ImageIo, AlphaAndGreyBecomeThreeChannelBgr) {
    TempDir dir;
    // A four-channel image with alpha must read as CV_8UC3, and saving that result must store
    // three channels.
    cv::Mat rgba(10, 12, CV_8UC4, cv::Scalar(10, 20, 30, 128));
    write_bytes(dir / "alpha.png", encoded(".png", rgba));
    const cv::Mat from_alpha = imread_unicode(dir / "alpha.png");
    EXPECT_EQ(from_alpha.type(), CV_8UC3);
    ASSERT_TRUE(imwrite_unicode(dir / "alpha.png", from_alpha));
    EXPECT_EQ(cv::imread((dir / "alpha.png").string(), cv::IMREAD_UNCHANGED).channels(), 3);

    cv::Mat grey(10, 12, CV_8UC1, cv::Scalar(77));
    write_bytes(dir / "grey.jpg", encoded(".jpg", grey));
    const cv::Mat from_grey = imread_unicode(dir / "grey.jpg");
    EXPECT_EQ(from_grey.type(), CV_8UC3);
    ASSERT_TRUE(imwrite_unicode(dir / "grey.jpg", from_grey));
    EXPECT_EQ(cv::imread((dir / "grey.jpg").string(), cv::IMREAD_UNCHANGED).channels(), 3);

    // A 16-bit PNG must come back as 8 bits; the expected pixel shows 65535 becoming 255 and 32768
    // becoming 128.
    cv::Mat deep(10, 12, CV_16UC3, cv::Scalar(65535, 0, 32768));
    write_bytes(dir / "deep.png", encoded(".png", deep));
    const cv::Mat from_deep = imread_unicode(dir / "deep.png");
    EXPECT_EQ(from_deep.type(), CV_8UC3);
    EXPECT_EQ(from_deep.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 0, 128));
}

TEST(ImageIo, UnwritablePathsReturnFalseWithOneLine) {
    TempDir dir;
    const cv::Mat img = gradient(8, 8);
    std::filesystem::create_directory(dir / "taken.png");
    // The five paths are: nothing before the extension, no extension, an unsupported extension, a
    // missing parent folder, and a directory already at the name; each must fail with exactly one
    // "imwrite error: " line.
    for (const auto& path :
         {dir / ".png", dir / "noext", dir / "a.txt", dir / "missing" / "a.png", dir / "taken.png"}) {
        StdoutCapture out;
        EXPECT_FALSE(imwrite_unicode(path, img)) << path;
        EXPECT_EQ(out.line_count(), 1) << path << ": " << out.text();
        EXPECT_EQ(out.text().rfind("imwrite error: ", 0), 0u) << out.text();
    }
    // The failed ".png" write creates no file, and the directory at taken.png survives the attempt
    // to write over it.
    EXPECT_FALSE(std::filesystem::exists(dir / ".png"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.png"));
    EXPECT_TRUE(no_leftovers(dir.path()));
}

TEST(ImageIo, WritingReplacesAnExistingFileWhole) {
    TempDir dir;
    // The earlier file is far larger than the new encoding, so byte equality proves it was
    // replaced whole rather than overwritten with an old tail left behind.
    write_bytes(dir / "a.png", std::string(100000, 'x'));
    ASSERT_TRUE(imwrite_unicode(dir / "a.png", gradient(8, 8)));
    EXPECT_EQ(read_bytes(dir / "a.png"), encoded(".png", gradient(8, 8)));
    EXPECT_TRUE(no_leftovers(dir.path()));
}

TEST(ImageIo, FailedEncodingLeavesTheEarlierFileUntouched) {
    TempDir dir;
    write_bytes(dir / "a.png", "earlier");
    StdoutCapture out;
    // An image the PNG encoder refuses: more channels than it takes.
    EXPECT_FALSE(imwrite_unicode(dir / "a.png", cv::Mat(cv::Mat::zeros(4, 4, CV_8UC(7)))));
    // The earlier content must survive byte for byte, with no temporary file left behind by the
    // refused encode.
    EXPECT_EQ(read_bytes(dir / "a.png"), "earlier");
    EXPECT_TRUE(no_leftovers(dir.path()));
}

TEST(AtomicFile, FailedReplaceLeavesNoTemporaryFile) {
    TempDir dir;
    // The target is a non-empty directory, so replacing it fails; write_file_atomically must throw
    // std::system_error, and still remove its temporary file.
    std::filesystem::create_directories(dir / "target" / "inner");
    const std::vector<std::uint8_t> bytes(1000, 7);
    EXPECT_THROW(write_file_atomically(dir / "target", bytes), std::system_error);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "target" / "inner"));
    EXPECT_TRUE(no_leftovers(dir.path()));
}

} // namespace
} // namespace veilcast
