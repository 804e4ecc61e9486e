// Writes a generated photo of the shared portraits. Usage:
// veilcast_make_group_photo PORTRAITS_DIR OUTPUT [MEGAPIXELS]
#include "bench_fixtures.hpp"

#include "imageio/image_io.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PORTRAITS_DIR OUTPUT [MEGAPIXELS]\n", argv[0]);
        return 2;
    }
    const double megapixels = argc > 3 ? std::atof(argv[3]) : 1.5;
    const cv::Mat photo = veilcast::bench::generated_photo(argv[1], megapixels);
    return veilcast::imwrite_unicode(argv[2], photo) ? 0 : 1;
}
