#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace veilcast {

// Replaces the file at `target` with `bytes`, all or nothing: the bytes go to
// a temporary file in the same folder, which is flushed to disk and renamed
// over the target only once every byte is written. On failure the previous
// file is untouched and no temporary file is left; throws std::system_error.
void write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// True for the name of a temporary file that write_file_atomically makes
// (left behind only when the process is killed mid-write).
bool is_atomic_write_leftover(const std::filesystem::path& name);

// Removes what killed writes left under `folder` (the whole tree, links not
// followed): files named as write_file_atomically's temporary files that were
// last written at least `min_age` ago, so that a write still under way in
// another process is left alone. Returns how many were removed; folders that
// cannot be read are passed over.
std::size_t remove_atomic_write_leftovers(const std::filesystem::path& folder,
                                          std::filesystem::file_time_type::duration min_age);

} // namespace veilcast
