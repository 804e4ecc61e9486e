/*
 * Tests the path helpers that choose images and place outputs: extension matching, textual
 * normalisation, code-point sorting with duplicates removed, folder listing with or without
 * subfolders, relative names and mirrored output paths, and the check that refuses an output that
 * is the source itself or lies outside the output folder. For each test, the ListImages fixture
 * builds a fresh temporary tree of files, file links, a dangling link, a folder link loop and a
 * folder with an image extension.
 */
#include "core/image_paths.hpp"

#include "support/test_environment.hpp"

#include <gtest/gtest.h>

namespace veilcast {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WorkingDirectory;
using test::write_bytes;

// Turns listed paths into forward-slash names relative to base, so the expectations read the same
// on every platform.
std::vector<std::string> names(const std::vector<fs::path>& paths, const fs::path& base) {
    std::vector<std::string> out;
    for (const auto& p : paths) {
        out.push_back(p.lexically_relative(base).generic_string());
    }
    return out;
}

TEST(SupportedExtension, MatchesAnyLetterCaseAtTheEndOfTheName) {
    // Only the final extension of the last path component counts, letter case is ignored, and a
    // name that is nothing but ".png" still matches.
    for (const char* yes : {"photo.JPG", "scan.Webp", "a.jpeg", "b.PNG", "c.bmp", ".png", "dir.txt/x.jpg"}) {
        EXPECT_TRUE(has_supported_extension(yes)) << yes;
    }
    // "folder.jpg/readme" is refused because the last component is readme, and "jpg" alone has no
    // dot.
    for (const char* no : {"photo.jpg.txt", "photo.jpgx", "jpg", "a.gif", "a.tiff", "folder.jpg/readme"}) {
        EXPECT_FALSE(has_supported_extension(no)) << no;
    }
}

TEST(NormalizePath, IsATextualCleanUp) {
    const std::pair<const char*, const char*> cases[] = {
        {"a//b/./c/../d/", "a/b/d"}, {"/photos/", "/photos"}, {"/", "/"},       {"a/..", "."},
        {"../x/./y", "../x/y"},      {"/a/b/../../..", "/"},  {"写真//旅行/", "写真/旅行"},
    };
    // The cleanup is purely textual. Runs of ".." above the root stop at "/", a leading ".." on a
    // relative path is kept, and "a/.." collapses to ".".
    for (const auto& [given, normal] : cases) {
        EXPECT_EQ(normalize_path(given).generic_string(), normal) << given;
    }
}

TEST(SortUniquePaths, OrdersByCodePointsAndDropsDuplicates) {
    // The names mix letter case, numbers that natural ordering would swap, a duplicate "a.jpg",
    // and characters inside and beyond the BMP. "B" (0x42) therefore precedes "a" (0x61), and
    // "img10" precedes "img2" because '1' comes before '2'.
    std::vector<fs::path> paths{"img2.jpg", "a.jpg", "img10.jpg", "B.jpg", "a.jpg",
                                "\U0001D49C.jpg", "\uFF21.jpg", "p/sub2.jpg", "p/sub/a.jpg"};
    sort_unique_paths(paths);
    std::vector<std::string> texts;
    for (const auto& p : paths) {
        texts.push_back(p.string());
    }
    // '/' (0x2F) sorts before the digits here; on Windows '\' (0x5C) sorts
    // after them and the upper-case letters. A character beyond the BMP
    // sorts by its code point, after U+FF21, not by UTF-16 units.
    EXPECT_EQ(texts, (std::vector<std::string>{"B.jpg", "a.jpg", "img10.jpg", "img2.jpg", "p/sub/a.jpg",
                                               "p/sub2.jpg", "\uFF21.jpg", "\U0001D49C.jpg"}));
}

class ListImages : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "in" / "sub" / "deeper");
        for (const char* name : {"in/b.JPG", "in/a.png", "in/notes.txt", "in/photo.jpgx", "in/sub/c.webp",
                                 "in/sub/deeper/d.jpeg", "in/.png"}) {
            write_bytes(dir / name, "x");
        }
        // Following this link would lead back into "in" without end, so the recursive listing must
        // not enter it.
        fs::create_directory_symlink(dir / "in", dir / "in" / "sub" / "loop"); // a folder link loop
        fs::create_symlink(dir / "in" / "a.png", dir / "in" / "link.jpg");
        // A dangling link whose name ends in .jpg. The recursive listing still reports it, even
        // though no file stands behind it.
        fs::create_symlink(dir / "in" / "gone.png", dir / "in" / "sub" / "broken.jpg");
        // A folder named like an image, which must never be listed.
        fs::create_directory(dir / "in" / "folder.jpg");
    }
    TempDir dir;
};

TEST_F(ListImages, WithoutSubfoldersTakesTheFolderItsRegularFilesAndLinksToFiles) {
    // Top level only: the dot-only ".png" and the link to a file count, while notes.txt,
    // photo.jpgx and folder.jpg do not.
    EXPECT_EQ(names(list_images(dir / "in", false), dir / "in"),
              (std::vector<std::string>{".png", "a.png", "b.JPG", "link.jpg"}));
}

TEST_F(ListImages, WithSubfoldersWalksTheTreeWithoutFollowingFolderLinks) {
    // broken.jpg is listed even though its target is missing, and nothing under sub/loop appears.
    EXPECT_EQ(names(list_images(dir / "in", true), dir / "in"),
              (std::vector<std::string>{".png", "a.png", "b.JPG", "link.jpg", "sub/broken.jpg", "sub/c.webp",
                                        "sub/deeper/d.jpeg"}));
}

TEST_F(ListImages, AFolderTypedWithExtraSeparatorsListsTheSamePaths) {
    const auto plain = list_images(dir / "in", true);
    // The doubled separator and the trailing "./" are normalised away, so the two lists match
    // element for element.
    const auto typed = list_images(fs::path(dir.path().string() + "//in/./"), true);
    EXPECT_EQ(typed, plain);
}

TEST_F(ListImages, AFileInsteadOfAFolder) {
    // When subfolders are wanted, a file or a missing path gives an empty list. Without
    // subfolders, the file is opened as a folder and the filesystem_error reaches the caller.
    EXPECT_TRUE(list_images(dir / "in" / "a.png", true).empty());
    EXPECT_THROW(list_images(dir / "in" / "a.png", false), fs::filesystem_error);
    EXPECT_TRUE(list_images(dir / "missing", true).empty());
}

TEST(RelativeTo, FormsNamesAgainstTheAbsoluteNormalisedFolder) {
    TempDir dir;
    // Relative arguments resolve against this working directory, which is the temporary folder for
    // the test's lifetime.
    WorkingDirectory cwd(dir.path());
    EXPECT_EQ(relative_to("photos/trip/a.jpg", "photos").generic_string(), "trip/a.jpg");
    EXPECT_EQ(relative_to(dir / "photos" / "a.jpg", "./photos/").generic_string(), "a.jpg");
    // A path outside the folder gets a ".." step instead of an error.
    EXPECT_EQ(relative_to("other/x.jpg", "photos").generic_string(), "../other/x.jpg");
    // The part of the path below the source folder, letter case included, is placed under the
    // output folder.
    EXPECT_EQ(mirrored_output_path(dir / "photos/trip/a.JPG", dir / "photos", dir / "photos/MosaicFolder"),
              dir / "photos/MosaicFolder/trip/a.JPG");
}

TEST(UnsafeOutputReason, RefusesTheSourceItselfAndPlacesOutsideTheOutputFolder) {
    TempDir dir;
    write_bytes(dir / "a.jpg", "x");
    // An empty reason means the output may be written.
    EXPECT_EQ(unsafe_output_reason(dir / "a.jpg", dir / "out" / "a.jpg", dir / "out"), "");
    EXPECT_NE(unsafe_output_reason(dir / "a.jpg", dir / "a.jpg", dir.path()).find("source image itself"),
              std::string::npos);
    // The output is recognised as the source after normalisation, because "./x/../a.jpg" names the
    // same file.
    EXPECT_NE(unsafe_output_reason(dir / "a.jpg", dir / "./x/../a.jpg", dir.path()).find("source image itself"),
              std::string::npos);
    // "out/../b.jpg" climbs out of "out", so it is refused as lying outside.
    EXPECT_NE(unsafe_output_reason(dir / "a.jpg", dir / "out" / ".." / "b.jpg", dir / "out").find("outside"),
              std::string::npos);
    // A hard link to the source is the source too.
    fs::create_directory(dir / "out");
    fs::create_hard_link(dir / "a.jpg", dir / "out" / "a.jpg");
    // Here the output's path text differs from the source's, so only file identity can show that
    // they are the same file.
    EXPECT_NE(unsafe_output_reason(dir / "a.jpg", dir / "out" / "a.jpg", dir / "out").find("source image itself"),
              std::string::npos);
}

} // namespace
} // namespace veilcast
