#pragma once
// The manifest's SHA-256 of each file a run writes, taken on threads of their
// own while the collector goes on to the next file, so that the hashing does
// not add to the copying. The queue of paths is bounded: a collector far ahead
// of the hashing waits for it.

#include "win/hash.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qx {

struct QueuedDigest {
    // What Push was given it with.
    std::size_t Key = 0;
    FileDigest Digest;
    // ERROR_CANCELLED for a file not hashed because the run was cancelled.
    DWORD Error = ERROR_SUCCESS;
};

class DigestQueue {
public:
    // At most `capacity` paths wait to be hashed, by `threads` threads (at
    // least one). Without a thread of its own (none could be started) the
    // queue hashes each file as it is pushed.
    explicit DigestQueue(std::size_t capacity = 64, unsigned threads = 1);
    // Stops at once: what is not hashed yet is dropped.
    ~DigestQueue();
    DigestQueue(const DigestQueue&) = delete;
    DigestQueue& operator=(const DigestQueue&) = delete;

    // Queues the file at `path`, which is complete and no longer written;
    // `volumeSerial` when the caller knows the volume it lies on.
    void Push(std::size_t key, std::wstring path, std::optional<DWORD> volumeSerial = std::nullopt);
    // The user's cancel: the file being hashed and every one waiting end with
    // ERROR_CANCELLED. Any thread may call it.
    void Cancel() { cancelled_ = true; }
    // Waits until every file pushed so far is hashed, asking `cancelRequested`
    // every `pollMs` on the calling thread, and hands over the digests taken
    // since the last call.
    std::vector<QueuedDigest> Await(const std::function<bool()>& cancelRequested, DWORD pollMs = 50);

private:
    struct Job {
        std::size_t Key;
        std::wstring Path;
        std::optional<DWORD> VolumeSerial;
    };

    void Work();
    QueuedDigest Hash(const Job& job) const;

    const std::size_t capacity_;
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> waiting_;
    // Files taken off the queue and not finished yet.
    std::size_t hashing_ = 0;
    bool stopping_ = false;
    std::vector<QueuedDigest> finished_;
    std::vector<std::thread> threads_;
};

}  // namespace qx
