/*
 * Runs a batch as a three-stage pipeline. One thread reads every image into decoded_; one thread
 * per detector pops from it, covers faces and pushes into covered_; the caller's thread writes and
 * reports. Each queue is closed by the stage that fills it once that stage ends: the reader closes
 * decoded_, and the last cover worker closes covered_. Closing lets the pops downstream run out on
 * their own. An exception in any stage is stored once and triggers abort, which discards both
 * queues so blocked pushes and pops return at once; the caller rethrows it after every thread has
 * joined.
 */
#include "pipeline/pipelined_batch.hpp"

#include "pipeline/bounded_queue.hpp"
#include "pipeline/image_stages.hpp"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace veilcast {
namespace {

// A null flag counts as never set, so a caller may leave any control flag out.
bool is_set(const std::atomic<bool>* flag) {
    return flag != nullptr && flag->load();
}

// OpenCV's thread count is process-wide; it is shared out for the run and
// given back afterwards.
class OpenCvThreadsForRun {
public:
    // Saves the current count before changing it, so the destructor puts back exactly what was
    // there.
    explicit OpenCvThreadsForRun(int threads) : previous_(cv::getNumThreads()) { cv::setNumThreads(threads); }
    ~OpenCvThreadsForRun() { cv::setNumThreads(previous_); }
    OpenCvThreadsForRun(const OpenCvThreadsForRun&) = delete;
    OpenCvThreadsForRun& operator=(const OpenCvThreadsForRun&) = delete;

private:
    int previous_;
};

// Everything the stages share.
class Pipeline {
public:
    // Each queue holds at most `jobs` images, and workers_left_ starts at `jobs`, one for each
    // cover_all thread.
    Pipeline(const BatchJob& job, const BatchControl& control, std::size_t jobs)
        : job_(job), control_(control), decoded_(jobs), covered_(jobs), workers_left_(jobs) {}

    void read_all() {
        guard([&] {
            // Reading ends early on a stop, an abandon or a failure. A false push means the queue
            // was discarded, and the image is dropped.
            for (std::size_t i = 0; i < job_.image_paths.size() && !should_stop_reading(); ++i) {
                if (!decoded_.push(read_stage(job_, i))) {
                    break;
                }
            }
        });
        // Sits outside guard so the queue is also closed after a failure, letting the cover
        // workers run out.
        decoded_.close();
    }

    void cover_all(FaceDetector& detector) {
        guard([&] {
            while (auto item = decoded_.pop()) {
                // A stop lets nothing new start; the image is only read so far.
                if (should_stop_reading()) {
                    break;
                }
                // Unreadable images still travel on, so the writer counts and reports them.
                if (item->outcome.status != ImageStatus::unreadable) {
                    cover_stage(*item, detector, job_.settings);
                }
                if (!covered_.push(std::move(*item))) {
                    break;
                }
            }
        });
        // Only the last worker to finish closes covered_. With 2 workers, the first brings the
        // count to 1 and the second to 0, which closes it, so the writer never sees the end early.
        if (--workers_left_ == 0) {
            covered_.close();
        }
    }

    // On the calling thread.
    void write_all() {
        // done counts every image handed over, whether written, skipped or unreadable, while total
        // is the whole list; a stopped run therefore reports figures like 4 of 10.
        std::size_t done = 0;
        const std::size_t total = job_.image_paths.size();
        guard([&] {
            while (auto item = covered_.pop()) {
                // An abandon or a failure ends writing at once. A plain stop does not, so images
                // already covered are still written.
                if (is_set(control_.abandon) || failed_) {
                    break;
                }
                if (item->outcome.status != ImageStatus::unreadable) {
                    write_stage(*item, job_);
                }
                ++done;
                if (control_.image_outcome) {
                    control_.image_outcome(item->outcome);
                }
                if (control_.image_done) {
                    control_.image_done(done, total);
                }
            }
        });
        // Whatever ended the loop, nothing more is wanted from the stages behind.
        decoded_.discard();
        covered_.discard();
    }

    // Ends every stage as soon as it looks up, keeping nothing.
    void abort() {
        // failed_ is set before the discards, so a stage woken by a discard sees the failure at
        // its next check.
        failed_ = true;
        decoded_.discard();
        covered_.discard();
    }

    void rethrow_failure() {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

private:
    // Checked by the reader and the cover workers only. The writer looks at abandon and failed_
    // itself, so a stop never cuts it short.
    bool should_stop_reading() const { return failed_ || is_set(control_.abandon) || is_set(control_.stop_requested); }

    // Keeps only the first exception, under failure_mutex_ because several stages may throw at
    // once. A later exception is dropped but still aborts.
    template <typename Work> void guard(Work&& work) {
        try {
            work();
        } catch (...) {
            {
                std::lock_guard lock(failure_mutex_);
                if (!failure_) {
                    failure_ = std::current_exception();
                }
            }
            abort();
        }
    }

    const BatchJob& job_;
    const BatchControl& control_;
    BoundedQueue<ImageInFlight> decoded_;
    BoundedQueue<ImageInFlight> covered_;
    std::atomic<std::size_t> workers_left_;
    std::atomic<bool> failed_{false};
    std::mutex failure_mutex_;
    std::exception_ptr failure_;
};

} // namespace

int default_jobs() {
    return std::max(1, cv::getNumberOfCPUs());
}

BatchEnd run_batch_pipelined(const BatchJob& job, const BatchControl& control, int jobs) {
    // A jobs value below 1 still gives one detector; for example, 0 or -3 become 1.
    const std::size_t detector_count = static_cast<std::size_t>(std::max(1, jobs));
    const ProcessingSettings& s = job.settings;
    // Made here, one after the other, so that a missing model is fetched once
    // and a failure to start is thrown before any thread runs.
    std::vector<std::unique_ptr<FaceDetector>> detectors;
    for (std::size_t k = 0; k < detector_count; ++k) {
        detectors.push_back(std::make_unique<FaceDetector>(s.confidence, s.min_face_size, job.model_source));
    }
    const int cpus = default_jobs();
    // CPUs are shared among the detectors, with at least one thread each. For example, 8 CPUs and
    // 3 detectors give 2 OpenCV threads each, and 2 CPUs with 4 detectors give 1.
    const OpenCvThreadsForRun threads(std::max(1, cpus / static_cast<int>(detector_count)));

    Pipeline pipeline(job, control, detector_count);
    std::vector<std::thread> threads_running;
    const auto join_all = [&] {
        for (std::thread& t : threads_running) {
            t.join();
        }
    };
    // If a thread fails to start, the threads already running are aborted and joined before the
    // exception leaves. Destroying a joinable std::thread would terminate the program.
    try {
        threads_running.emplace_back(&Pipeline::read_all, &pipeline);
        for (auto& detector : detectors) {
            threads_running.emplace_back(&Pipeline::cover_all, &pipeline, std::ref(*detector));
        }
    } catch (...) {
        pipeline.abort();
        join_all();
        throw;
    }
    // The writer runs on the caller's thread, so every control callback arrives there.
    pipeline.write_all();
    join_all();
    // Rethrown only once every thread has joined, so no thread still uses the pipeline or the
    // detectors.
    pipeline.rethrow_failure();
    // Abandon is checked before stop, so a run with both set reports abandoned.
    if (is_set(control.abandon)) {
        return BatchEnd::abandoned;
    }
    return is_set(control.stop_requested) ? BatchEnd::stopped : BatchEnd::completed;
}

} // namespace veilcast
