#pragma once

#include "pipeline/batch_run.hpp"

namespace veilcast {

// How many detectors the pipelined run uses when not told: one per CPU the
// process may use. Measured on 2 cores with 12-megapixel photos, two
// single-threaded detectors side by side got through images 1.6 times as fast
// as one detector given both threads (see the README's engine table).
int default_jobs();

// The same run as run_batch, with the same results byte for byte, spread over
// threads: one thread reads and decodes ahead, `jobs` detectors (each on its
// own thread, sharing the CPUs' OpenCV threads between them) cover faces, and
// the calling thread writes the results behind them. Queues between the
// stages hold at most `jobs` images each, so memory stays at a few decoded
// images. Outcomes and image_done reach `control` on the calling thread in
// the order images finish. A stop lets the images under detection finish and
// drops the ones only read; abandoning drops everything not yet written.
// The first failure of any stage ends the run and is rethrown here once every
// thread has ended.
BatchEnd run_batch_pipelined(const BatchJob& job, const BatchControl& control, int jobs);

} // namespace veilcast
