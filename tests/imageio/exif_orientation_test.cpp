#include "imageio/image_io.hpp"

#include "support/test_environment.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace veilcast {
namespace {

// A JPEG whose Exif block says "rotate 90° clockwise to show" (Orientation 6),
// made by inserting an APP1 segment after the start-of-image marker.
std::string jpeg_with_orientation(const cv::Mat& img, std::uint16_t orientation) {
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", img, jpeg);
    std::string tiff = std::string("II*\0", 4) + std::string("\x08\0\0\0", 4); // little endian, IFD at 8
    tiff += std::string("\x01\0", 2);                                          // one entry
    tiff += std::string("\x12\x01\x03\0\x01\0\0\0", 8);                        // 0x0112 SHORT x1
    tiff += static_cast<char>(orientation & 0xFF);
    tiff += static_cast<char>(orientation >> 8);
    tiff += std::string("\0\0", 2);
    tiff += std::string("\0\0\0\0", 4); // no next IFD
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    const std::size_t length = payload.size() + 2;
    std::string segment = "\xFF\xE1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    segment += payload;
    std::string bytes(jpeg.begin(), jpeg.end());
    return bytes.substr(0, 2) + segment + bytes.substr(2);
}

// Detection must see the picture upright, as a viewer shows it. OpenCV's
// imdecode with IMREAD_COLOR does apply the Exif orientation, so the file
// reader needs no rotation of its own.
TEST(ExifOrientation, ImdecodeWithReadColorTurnsThePictureUpright) {
    test::TempDir dir;
    cv::Mat img(20, 40, CV_8UC3, cv::Scalar(0, 0, 255)); // red left half
    img(cv::Rect(20, 0, 20, 20)).setTo(cv::Scalar(255, 0, 0)); // blue right half
    test::write_bytes(dir / "rotated.jpg", jpeg_with_orientation(img, 6));

    const cv::Mat upright = imread_unicode(dir / "rotated.jpg");
    ASSERT_FALSE(upright.empty());
    EXPECT_EQ(upright.cols, 20);
    EXPECT_EQ(upright.rows, 40);
    // Turned clockwise: the stored left (red) half is now on top.
    const cv::Vec3b top = upright.at<cv::Vec3b>(5, 10);
    const cv::Vec3b bottom = upright.at<cv::Vec3b>(35, 10);
    EXPECT_GT(top[2], 200);
    EXPECT_GT(bottom[0], 200);

    // Written back, the result is stored upright with no orientation tag.
    ASSERT_TRUE(imwrite_unicode(dir / "out.jpg", upright));
    const cv::Mat ignoring_tags = cv::imread((dir / "out.jpg").string(), cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
    EXPECT_EQ(ignoring_tags.size(), upright.size());
}

} // namespace
} // namespace veilcast
