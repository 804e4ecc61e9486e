// Decodes every image under a folder (the whole tree) and says how many were
// whole. Usage: veilcast_verify_images DIR. Exit code 1 when any was not.
#include "core/image_paths.hpp"
#include "imageio/atomic_file.hpp"
#include "imageio/image_io.hpp"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::size_t whole = 0, broken = 0, leftovers = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
        if (!entry.is_regular_file()) {
            continue;
        }
        if (veilcast::is_atomic_write_leftover(entry.path())) {
            ++leftovers;
        } else if (veilcast::imread_unicode(entry.path()).empty()) {
            ++broken;
            std::fprintf(stderr, "not readable: %s\n", entry.path().c_str());
        } else {
            ++whole;
        }
    }
    std::printf("%zu whole, %zu unreadable, %zu temporary files\n", whole, broken, leftovers);
    return broken == 0 && leftovers == 0 ? 0 : 1;
}
