#include "collection/digest_queue.h"

#include <chrono>
#include <system_error>

namespace qx {

DigestQueue::DigestQueue(std::size_t capacity) : capacity_(capacity ? capacity : 1)
{
    try {
        thread_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
        // Push hashes on the caller's thread.
    }
}

DigestQueue::~DigestQueue()
{
    cancelled_ = true;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

QueuedDigest DigestQueue::Hash(const Job& job) const
{
    QueuedDigest done{job.Key, {}, ERROR_CANCELLED};
    if (cancelled_) return done;
    done.Error = DigestFile(job.Path, done.Digest, [this] { return cancelled_.load(); });
    if (done.Error != ERROR_SUCCESS) done.Digest = {};
    return done;
}

void DigestQueue::Push(std::size_t key, std::wstring path)
{
    Job job{key, std::move(path)};
    if (!thread_.joinable()) {
        QueuedDigest done = Hash(job);
        std::lock_guard lock(mutex_);
        finished_.push_back(std::move(done));
        return;
    }
    std::unique_lock lock(mutex_);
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
        if (stopping_) return;
        const Job job = std::move(waiting_.front());
        waiting_.pop_front();
        hashing_ = true;
        lock.unlock();
        changed_.notify_all();
        QueuedDigest done = Hash(job);
        lock.lock();
        finished_.push_back(std::move(done));
        hashing_ = false;
        changed_.notify_all();
    }
}

std::vector<QueuedDigest> DigestQueue::Await(const std::function<bool()>& cancelRequested, DWORD pollMs)
{
    std::unique_lock lock(mutex_);
    while (!changed_.wait_for(lock, std::chrono::milliseconds(pollMs),
                              [&] { return waiting_.empty() && !hashing_; })) {
        lock.unlock();
        if (cancelRequested && cancelRequested()) Cancel();
        lock.lock();
    }
    std::vector<QueuedDigest> taken;
    taken.swap(finished_);
    return taken;
}

}  // namespace qx
