#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace veilcast {

// True when the lower-cased name ends with .jpg, .jpeg, .png, .bmp or .webp.
bool has_supported_extension(const std::filesystem::path& name);

// A purely textual clean-up: no "." components or doubled separators, ".."
// resolved against the component before it, no trailing separator (a bare
// root keeps its own), the platform's separator throughout. Does not touch
// the file system.
std::filesystem::path normalize_path(const std::filesystem::path& path);

// `path` relative to `base`, both first made absolute against the working
// directory and normalised; a path outside `base` climbs with "..".
std::filesystem::path relative_to(const std::filesystem::path& path, const std::filesystem::path& base);

// Sorts by the code points of the whole path text (upper case before lower,
// no locale, no natural number order) and drops exact duplicates.
void sort_unique_paths(std::vector<std::filesystem::path>& paths);

// The images of `in_dir`: with `include_subfolders`, of the whole tree,
// without following links to folders and passing over folders that cannot be
// listed (named in `unlisted_folders` when given); otherwise the regular files
// (links to files included) of `in_dir` itself, throwing
// std::filesystem::filesystem_error when it cannot be listed. Normalised,
// sorted and without duplicates.
std::vector<std::filesystem::path> list_images(const std::filesystem::path& in_dir, bool include_subfolders,
                                               std::vector<std::filesystem::path>* unlisted_folders = nullptr);

// Where the result for `source` goes: `out_dir` joined with `source`
// relative to `in_dir`.
std::filesystem::path mirrored_output_path(const std::filesystem::path& source, const std::filesystem::path& in_dir,
                                           const std::filesystem::path& out_dir);

// Why a result must not be written to `output`, or empty when it may be: it
// would replace its own source, or it lies outside `out_dir` (a source
// outside the input folder).
std::string unsafe_output_reason(const std::filesystem::path& source, const std::filesystem::path& output,
                                 const std::filesystem::path& out_dir);

} // namespace veilcast
