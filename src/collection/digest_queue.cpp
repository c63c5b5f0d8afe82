/*
 * Hashes files on a small pool of threads fed from a bounded deque. One mutex and one condition
 * variable guard the deque, the count of files in flight and the finished results. Push waits for
 * room, each worker moves its result into finished_, and Await waits until nothing is queued or in
 * flight. Cancel only sets an atomic flag, which Hash checks before reading and which DigestFile
 * polls while reading.
 */
#include "collection/digest_queue.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace qx {

// A capacity of 0 becomes 1, and a thread count of 0 still starts one thread.
DigestQueue::DigestQueue(std::size_t capacity, unsigned threads) : capacity_(capacity ? capacity : 1)
{
    for (unsigned i = 0; i < std::max(threads, 1u); ++i) {
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Those started do the work; with none, Push hashes on the caller's thread.
            break;
        }
    }
}

DigestQueue::~DigestQueue()
{
    // Set before joining, so the files being hashed stop early.
    cancelled_ = true;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

QueuedDigest DigestQueue::Hash(const Job& job) const
{
    // A cancelled job returns ERROR_CANCELLED without opening the file.
    QueuedDigest done{job.Key, {}, ERROR_CANCELLED};
    if (cancelled_) return done;
    done.Error = DigestFile(job.Path, done.Digest, [this] { return cancelled_.load(); }, job.VolumeSerial);
    if (done.Error != ERROR_SUCCESS) done.Digest = {};
    return done;
}

void DigestQueue::Push(std::size_t key, std::wstring path, std::optional<DWORD> volumeSerial)
{
    Job job{key, std::move(path), volumeSerial};
    // Hashes on the caller's thread, so Push blocks for the whole read.
    if (threads_.empty()) {
        QueuedDigest done = Hash(job);
        std::lock_guard lock(mutex_);
        finished_.push_back(std::move(done));
        return;
    }
    std::unique_lock lock(mutex_);
    // Wakes when a worker takes a job off the full deque.
    changed_.wait(lock, [&] { return waiting_.size() < capacity_; });
    waiting_.push_back(std::move(job));
    lock.unlock();
    changed_.notify_all();
}

void DigestQueue::Work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        // Jobs still waiting are dropped here.
        if (stopping_) return;
        const Job job = std::move(waiting_.front());
        waiting_.pop_front();
        // Counted while still locked, so Await never sees an empty deque with nothing in flight
        // while this job runs.
        ++hashing_;
        lock.unlock();
        changed_.notify_all();
        QueuedDigest done = Hash(job);
        lock.lock();
        finished_.push_back(std::move(done));
        --hashing_;
        changed_.notify_all();
    }
}

std::vector<QueuedDigest> DigestQueue::Await(const std::function<bool()>& cancelRequested, DWORD pollMs)
{
    std::unique_lock lock(mutex_);
    // Every pollMs the lock is released so that `cancelRequested` runs outside it.
    while (!changed_.wait_for(lock, std::chrono::milliseconds(pollMs),
                              [&] { return waiting_.empty() && hashing_ == 0; })) {
        lock.unlock();
        if (cancelRequested && cancelRequested()) Cancel();
        lock.lock();
    }
    std::vector<QueuedDigest> taken;
    // The swap hands over the results and empties finished_ for the next call.
    taken.swap(finished_);
    return taken;
}

}  // namespace qx
