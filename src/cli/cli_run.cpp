/*
 * Runs the command line. It parses options into ProcessingSettings and a BatchJob, checks and
 * lists the input folder, and then either prints the planned outputs for --dry-run or removes
 * leftover temporary files and runs the pipelined batch. The image_outcome callback tallies
 * statuses and builds one JSON record per image, and image_done drives the progress output; both
 * write to locals of run_cli. Afterwards a summary goes to err and an optional JSON report is
 * written with records ordered by image number. A full run returns exit_all_written only when
 * every listed image was written and every folder could be listed.
 */
#include "cli/cli_run.hpp"

#include "cli/progress_display.hpp"
#include "core/failure_report.hpp"
#include "core/image_paths.hpp"
#include "core/path_text.hpp"
#include "core/processing_settings.hpp"
#include "detection/detection_modes.hpp"
#include "effects/region_effects.hpp"
#include "imageio/atomic_file.hpp"
#include "pipeline/pipelined_batch.hpp"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <ostream>

namespace veilcast {
namespace fs = std::filesystem;

namespace {

// Named for the report; "unknown" only for a value outside the four statuses.
const char* status_name(ImageStatus status) {
    switch (status) {
    case ImageStatus::written: return "written";
    case ImageStatus::unreadable: return "unreadable";
    case ImageStatus::skipped: return "skipped";
    case ImageStatus::not_written: return "not_written";
    }
    return "unknown";
}

// One covered region: where, how sure, and how strongly it was covered
// relative to its own width.
nlohmann::json box_json(const ScoredBox& b, const std::string& effect_mode) {
    nlohmann::json box = {{"x", b.box.x}, {"y", b.box.y}, {"w", b.box.w}, {"h", b.box.h}, {"score", b.score}};
    if (effect_mode == "mosaic") {
        // A mosaic block is at least 2 pixels; a 120-pixel-wide box at block 15 gives 8 cells
        // across, and a box narrower than one block still counts 1 cell.
        const int block = std::max(2, b.strength);
        box["block"] = block;
        box["cells_across"] = std::max(1, b.box.w / block);
        box["cells_down"] = std::max(1, b.box.h / block);
    } else {
        const double sigma = blur_sigma(b.strength);
        // The kernel spans 2 * strength + 1 pixels, e.g. 41 for strength 20; a zero-width box
        // gives sigma_per_width 0 rather than dividing by zero.
        box["kernel"] = 2 * b.strength + 1;
        box["sigma"] = sigma;
        box["sigma_per_width"] = b.box.w > 0 ? sigma / b.box.w : 0.0;
    }
    return box;
}

nlohmann::json settings_json(const ProcessingSettings& s) {
    return {{"confidence", s.confidence},
            {"min_face_size", s.min_face_size},
            {"strength", s.strength},
            {"target_mode", s.target_mode},
            {"effect_mode", s.effect_mode},
            {"eye_w_factor", s.eye_w_factor},
            {"eye_h_factor", s.eye_h_factor},
            {"detect", detect_mode_name(s.detect_mode)},
            {"cells", s.relative_cells > 0 ? nlohmann::json(s.relative_cells) : nlohmann::json(nullptr)}};
}

// Images finish in any order when several are under way; the report lists
// them as the run took them up.
nlohmann::json images_in_order(std::vector<std::pair<std::size_t, nlohmann::json>> records) {
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    nlohmann::json images = nlohmann::json::array();
    for (auto& record : records) {
        images.push_back(std::move(record.second));
    }
    return images;
}

} // namespace

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const CliEnvironment& environment) {
    ProcessingSettings settings;
    std::string input_text;
    std::string output_text;
    std::string report_text;
    bool subfolders = false;
    bool quiet = false;
    bool dry_run = false;
    int jobs = default_jobs();

    CLI::App cli{"Veilcast: covers every face in a folder of photos with a mosaic or a blur.\n"
                 "Results go into a mirrored tree under the output folder; originals are never overwritten.",
                 "veilcast-cli"};
    // VEILCAST_VERSION must be defined as a string literal when building.
    cli.set_version_flag("--version", "veilcast-cli " VEILCAST_VERSION);
    cli.add_option("INPUT_DIR", input_text, "Folder of images (.jpg .jpeg .png .bmp .webp)")->required();
    cli.add_option("-o,--output", output_text, "Output folder (default: INPUT_DIR/MosaicFolder)");
    cli.add_flag("--subfolders", subfolders, "Process the images of all subfolders too");
    // capture_default_str makes --help show the ProcessingSettings defaults.
    cli.add_option("--target", settings.target_mode, "What to cover")
        ->check(CLI::IsMember({"face", "eyes"}))
        ->capture_default_str();
    cli.add_option("--effect", settings.effect_mode, "How to cover it")
        ->check(CLI::IsMember({"mosaic", "blur"}))
        ->capture_default_str();
    cli.add_option("--strength", settings.strength, "Mosaic block size or blur radius, pixels")
        ->check(CLI::Range(3, 60))
        ->capture_default_str();
    cli.add_option("--confidence", settings.confidence, "Detector score threshold")
        ->check(CLI::Range(0.05, 0.95))
        ->capture_default_str();
    cli.add_option("--min-size", settings.min_face_size, "Smallest region kept, pixels")
        ->check(CLI::Range(5, 150))
        ->capture_default_str();
    cli.add_option("--eye-width", settings.eye_w_factor, "Eye band width factor")
        ->check(CLI::Range(1.0, 4.0))
        ->capture_default_str();
    cli.add_option("--eye-height", settings.eye_h_factor, "Eye band height factor")
        ->check(CLI::Range(0.3, 2.0))
        ->capture_default_str();
    std::string detect_text = "full";
    cli.add_option("--detect", detect_text,
                   "How faces are searched for. full: one pass at the photo's own size, as the window does; "
                   "faces bigger than about 300 pixels may be missed or covered in fragments. thorough: a "
                   "pyramid of sizes, for faces of any size from about 20 pixels up, in about the time of full. "
                   "fast: thorough on a copy shrunk to a long side of 1920 pixels, about 11 times faster on "
                   "12-megapixel photos; on those it gives up faces under about 64 pixels (at confidence 0.7 it "
                   "missed 1 in 4 faces of 32 to 63 pixels and nearly half of those under 32)")
        ->check(CLI::IsMember({"full", "thorough", "fast"}))
        ->capture_default_str();
    // No capture_default_str here, so --help shows no default for --cells.
    cli.add_option("--cells", settings.relative_cells,
                   "Strength relative to each face: a mosaic leaves at most N cells across it and a blur grows "
                   "to match, never weaker than --strength. 8 is the value to use (faces stop being "
                   "recognisable well above that); off unless given")
        ->check(CLI::Range(2, 64));
    cli.add_option("--jobs", jobs,
                   "Faces are searched in this many images at once; the results are the same for any value")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    cli.add_option("--report", report_text, "Write a JSON report of the run to this file");
    cli.add_flag("--dry-run", dry_run, "List what would be written, write nothing");
    cli.add_flag("-q,--quiet", quiet, "No progress and no summary");

    // CLI11 takes a vector of arguments in reverse order, taking them from its back.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        cli.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << cli.help();
        return exit_all_written;
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << "\n";
        return exit_all_written;
    } catch (const CLI::ParseError& e) {
        err << "veilcast-cli: " << e.what() << "\n";
        return exit_usage;
    }

    // IsMember has already limited detect_text to the three names, which the dereference relies
    // on.
    settings.detect_mode = *detect_mode_from_name(detect_text);
    BatchJob job;
    job.settings = settings;
    job.in_dir = normalize_path(path_from_utf8(input_text));
    // The same default output folder as the window's.
    job.out_dir = output_text.empty() ? job.in_dir / "MosaicFolder" : normalize_path(path_from_utf8(output_text));
    job.model_source = environment.model_source;
    std::error_code ec;
    // A missing path, a file, or an error while checking ends with code 3.
    if (!fs::is_directory(job.in_dir, ec)) {
        err << "veilcast-cli: the input folder '" << input_text << "' does not exist or is not a folder\n";
        return exit_cannot_start;
    }
    std::vector<fs::path> unlisted_folders;
    try {
        // Subfolders that cannot be read are gathered into unlisted_folders and reported below; a
        // failure to list the input folder itself ends with code 3.
        job.image_paths = list_images(job.in_dir, subfolders, &unlisted_folders);
    } catch (const std::exception& e) {
        err << "veilcast-cli: cannot list '" << input_text << "': " << e.what() << "\n";
        return exit_cannot_start;
    }
    for (const fs::path& folder : unlisted_folders) {
        err << "veilcast-cli: cannot read the folder '" << path_to_utf8(folder) << "'; its images are left out\n";
    }

    // Each source is printed with its target, or with the reason unsafe_output_reason gives for
    // skipping it; nothing is read, written or removed.
    if (dry_run) {
        for (const fs::path& source : job.image_paths) {
            const fs::path output = mirrored_output_path(source, job.in_dir, job.out_dir);
            const std::string reason = unsafe_output_reason(source, output, job.out_dir);
            out << path_to_utf8(source) << " -> " << (reason.empty() ? path_to_utf8(output) : "skipped: " + reason)
                << "\n";
        }
        return exit_all_written;
    }

    // A run killed mid-write (power cut, kill -9) leaves hidden temporary
    // files; the next run over the same folder takes them away.
    const std::size_t leftovers = remove_atomic_write_leftovers(job.out_dir, std::chrono::minutes(10));
    // The leftovers are removed even under --quiet; only the message is held back.
    if (leftovers > 0 && !quiet) {
        err << "veilcast-cli: removed " << leftovers << " unfinished file(s) an interrupted run left behind\n";
    }
    std::vector<std::pair<std::size_t, nlohmann::json>> records;
    std::size_t written = 0, unreadable = 0, skipped = 0, not_written = 0, faces = 0;
    const auto started = std::chrono::steady_clock::now();
    BatchControl control;
    // Captures by reference; each record keeps the image's number so the report can be put back in
    // the order images were taken up.
    control.image_outcome = [&](const ImageOutcome& o) {
        switch (o.status) {
        case ImageStatus::written: ++written; break;
        case ImageStatus::unreadable: ++unreadable; break;
        case ImageStatus::skipped: ++skipped; break;
        case ImageStatus::not_written: ++not_written; break;
        }
        // Faces are counted for every status, including images that were not written.
        faces += o.boxes.size();
        nlohmann::json boxes = nlohmann::json::array();
        for (const ScoredBox& b : o.boxes) {
            boxes.push_back(box_json(b, settings.effect_mode));
        }
        records.emplace_back(
            o.number,
            nlohmann::json{
                {"input", path_to_utf8(o.source)},
                {"output", o.output.empty() ? nlohmann::json(nullptr) : nlohmann::json(path_to_utf8(o.output))},
                {"status", status_name(o.status)},
                {"reason", o.reason},
                {"boxes", boxes},
                {"seconds", {{"read", o.read_seconds}, {"detect", o.detect_seconds}, {"write", o.write_seconds}}}});
    };
    const std::size_t total = job.image_paths.size();
    // Progress is a bar redrawn in place only when err is a terminal.
    const bool bar = environment.err_is_terminal;
    const auto seconds_so_far = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    std::size_t done_so_far = 0;
    // The batch's own total is ignored in favour of the listed count; done_so_far is kept for the
    // stop message even under --quiet.
    control.image_done = [&](std::size_t current, std::size_t) {
        done_so_far = current;
        if (quiet) {
            return;
        }
        if (bar) {
            // \x1b[K clears what a longer earlier line left behind.
            err << "\r" << progress_bar(current, total, seconds_so_far()) << "\x1b[K" << std::flush;
        } else {
            err << progress_line(current, total, seconds_so_far()) << "\n" << std::flush;
        }
    };
    // The Ctrl+C flag from the environment is handed straight to the batch.
    control.stop_requested = environment.interrupted;
    if (bar && !quiet) {
        // An empty bar is drawn before the first image finishes.
        err << progress_bar(0, total, 0) << std::flush;
    }

    BatchEnd end = BatchEnd::completed;
    try {
        end = run_batch_pipelined(job, control, jobs);
    } catch (...) {
        // The newline ends the bar line before the message; this path returns code 3 and writes no
        // report even with --report.
        err << (bar && !quiet ? "\n" : "") << "veilcast-cli: the run could not go on:\n"
            << failure_report(std::current_exception());
        return exit_cannot_start;
    }
    if (bar && !quiet) {
        err << "\n";
    }
    if (end != BatchEnd::completed) {
        err << "veilcast-cli: stopped after " << done_so_far << " of " << total << " images\n";
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!quiet) {
        char line[200];
        // Gives e.g. "12 written, 0 unreadable, 1 skipped, 0 failed; 15 faces covered in 3.4 s".
        std::snprintf(line, sizeof line,
                      "%zu written, %zu unreadable, %zu skipped, %zu failed; %zu faces covered in %.1f s\n", written,
                      unreadable, skipped, not_written, faces, elapsed);
        err << line;
    }
    if (!report_text.empty()) {
        const nlohmann::json report = {{"settings", settings_json(settings)},
                                       {"jobs", jobs},
                                       {"input_dir", path_to_utf8(job.in_dir)},
                                       {"output_dir", path_to_utf8(job.out_dir)},
                                       {"images", images_in_order(std::move(records))}};
        // The report is written both after a completed run and after a stopped one; an existing
        // file is overwritten in place.
        std::ofstream file(path_from_utf8(report_text), std::ios::trunc);
        file << report.dump(2) << "\n";
        // The stream state after writing also catches a file that could not be opened; the run
        // then ends with code 1 even if every image was written.
        if (!file) {
            err << "veilcast-cli: cannot write the report '" << report_text << "'\n";
            return exit_some_not_written;
        }
    }
    // With 10 images listed and 9 written, one skipped, the code is 1; an unreadable folder gives
    // 1 even when every listed image was written.
    return written == total && unlisted_folders.empty() ? exit_all_written : exit_some_not_written;
}

} // namespace veilcast
