/*
 * Finds the images of an input folder and maps each to its place in an output folder. list_images
 * gathers candidates with has_supported_extension, normalises them with normalize_path and orders
 * them with sort_unique_paths. mirrored_output_path and unsafe_output_reason then use relative_to
 * to place each result. unsafe_output_reason refuses a result that would leave the output folder
 * or overwrite its own source.
 */
#include "core/image_paths.hpp"

#include "core/path_text.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace veilcast {
namespace fs = std::filesystem;

bool has_supported_extension(const fs::path& name) {
    // Only the filename is tested, so folder names along the path play no part; tolower with the
    // default locale lower-cases only ASCII letters, so "IMG.JPG" matches.
    std::string text = path_to_utf8(name.filename());
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::array<std::string_view, 5> extensions{".jpg", ".jpeg", ".png", ".bmp", ".webp"};
    return std::any_of(extensions.begin(), extensions.end(), [&](std::string_view ext) { return text.ends_with(ext); });
}

fs::path normalize_path(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    // lexically_normal keeps a trailing separator ("a/b/" stays "a/b/").
    if (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

fs::path relative_to(const fs::path& path, const fs::path& base) {
    return normalize_path(fs::absolute(path)).lexically_relative(normalize_path(fs::absolute(base)));
}

void sort_unique_paths(std::vector<fs::path>& paths) {
    // UTF-8 byte order is code point order.
    std::vector<std::pair<std::string, fs::path>> keyed;
    keyed.reserve(paths.size());
    for (auto& p : paths) {
        // Each path is moved into its pair, so the input vector holds moved-from values until it
        // is cleared and refilled below.
        keyed.emplace_back(path_to_utf8(p), std::move(p));
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // After sorting, equal keys sit next to each other, so unique keeps the first path of each run
    // of duplicates.
    keyed.erase(
        std::unique(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        keyed.end());
    paths.clear();
    for (auto& [key, p] : keyed) {
        paths.push_back(std::move(p));
    }
}

namespace {

bool is_folder_or_link_to_one(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_directory(ec); // follows links
}

void walk(const fs::path& dir, std::vector<fs::path>& found, std::vector<fs::path>* unlisted) {
    // An explicit stack of folders still to visit takes the place of recursion, so a deep tree
    // does not deepen the call stack.
    std::vector<fs::path> pending{dir};
    while (!pending.empty()) {
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        // A folder that cannot be opened is recorded and skipped; an error while stepping through
        // an opened folder ends that folder's loop early instead.
        if (ec && unlisted != nullptr) {
            unlisted->push_back(folder);
        }
        std::vector<fs::path> subfolders;
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::directory_entry& entry = *it;
            std::error_code link_ec;
            // The link test comes before is_directory, which would follow the link: links to
            // folders are never descended into, while links to images are kept.
            if (entry.is_symlink(link_ec)) {
                if (!is_folder_or_link_to_one(entry) && has_supported_extension(entry.path())) {
                    found.push_back(entry.path());
                }
            } else if (entry.is_directory(link_ec)) {
                subfolders.push_back(entry.path());
            } else if (has_supported_extension(entry.path())) {
                found.push_back(entry.path());
            }
        }
        // Top-down, in directory order; the final sort decides the list's order.
        pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
    }
}

} // namespace

std::vector<fs::path> list_images(const fs::path& in_dir, bool include_subfolders,
                                  std::vector<fs::path>* unlisted_folders) {
    std::vector<fs::path> found;
    if (include_subfolders) {
        walk(in_dir, found, unlisted_folders);
    } else {
        // Without an error_code this iterator throws filesystem_error when in_dir cannot be
        // listed; is_regular_file follows links, so links to files count.
        for (const fs::directory_entry& entry : fs::directory_iterator(in_dir)) {
            std::error_code ec;
            if (entry.is_regular_file(ec) && has_supported_extension(entry.path())) {
                found.push_back(in_dir / entry.path().filename());
            }
        }
    }
    for (auto& p : found) {
        p = normalize_path(p);
    }
    sort_unique_paths(found);
    return found;
}

fs::path mirrored_output_path(const fs::path& source, const fs::path& in_dir, const fs::path& out_dir) {
    // Example: in_dir "/in", source "/in/sub/a.jpg" and out_dir "/out" give "/out/sub/a.jpg".
    return out_dir / relative_to(source, in_dir);
}

std::string unsafe_output_reason(const fs::path& source, const fs::path& output, const fs::path& out_dir) {
    const fs::path inside = relative_to(output, out_dir);
    // Example: out_dir "/o" and output "/x/a.jpg" give "../x/a.jpg", which lies outside. An output
    // equal to "/o" gives "."; an empty result means no relative path exists at all, for instance
    // across different roots.
    if (inside.empty() || *inside.begin() == ".." || inside == ".") {
        return "'" + path_to_utf8(output) + "' lies outside the output folder '" + path_to_utf8(out_dir) + "'";
    }
    std::error_code ec;
    // Textual equality catches an output that does not exist yet; equivalent catches the same file
    // reached by another path, and with the error_code it yields false when either path is
    // missing.
    if (normalize_path(fs::absolute(source)) == normalize_path(fs::absolute(output)) ||
        fs::equivalent(source, output, ec)) {
        return "'" + path_to_utf8(output) + "' is the source image itself";
    }
    return {};
}

} // namespace veilcast
