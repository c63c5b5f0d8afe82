#pragma once
// Raw deflate on several threads whose output does not depend on how many
// there are. A stream is cut into blocks of kDeflateBlockSize; each block is
// deflated on its own, primed with the last 32 KiB before it as dictionary,
// and every block but a stream's last ends with a sync flush on a byte
// boundary, so that the blocks put one after the other are one deflate stream.
// A block that looks like noise is stored as it is. Each block's CRC-32 is
// taken beside it, for crc32_combine.
//
// One thread (the caller's) fills and submits blocks in order and takes them
// back deflated in the same order; at most two blocks a thread are in flight,
// which is what bounds the memory whatever the size of a stream.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qx {

inline constexpr std::size_t kDeflateBlockSize = 1024 * 1024;
inline constexpr std::size_t kDeflateDictionarySize = 32 * 1024;
inline constexpr unsigned kMaxDeflateThreads = 8;

// The machine's cores, at most kMaxDeflateThreads.
unsigned DefaultDeflateThreads();

class DeflateBlock {
public:
    DeflateBlock();

    // Caller's: which stream the block belongs to, whether it ends it, the
    // bytes before it (SetDictionary, at most kDeflateDictionarySize) and the
    // block's own bytes (Data(), Size of at most kDeflateBlockSize).
    std::size_t Stream = 0;
    bool Last = false;
    std::size_t Size = 0;
    void SetDictionary(const std::uint8_t* bytes, std::size_t size);
    std::uint8_t* Data() { return input_.get() + kDeflateDictionarySize; }
    const std::uint8_t* Data() const { return input_.get() + kDeflateDictionarySize; }

    // Once deflated.
    const std::uint8_t* Output() const { return output_.data(); }
    std::size_t OutputSize() const { return outputSize_; }
    std::uint32_t Crc() const { return crc_; }
    bool Failed() const { return failed_; }

private:
    friend class ParallelDeflate;

    // Not initialised: only what is filled is touched.
    // The dictionary ends where Data() begins.
    std::unique_ptr<std::uint8_t[]> input_;
    std::size_t dictionarySize_ = 0;
    std::vector<std::uint8_t> output_;
    std::size_t outputSize_ = 0;
    std::uint32_t crc_ = 0;
    bool failed_ = false;
};

// Summed over every thread that did the work.
struct DeflateTimes {
    std::chrono::nanoseconds Deflate{0};
    std::chrono::nanoseconds Crc{0};
};

class ParallelDeflate {
public:
    // `threads` workers (at least one is asked for) deflating at level 6 with
    // a shorter match search. When none can be started the caller's thread
    // deflates every block itself.
    explicit ParallelDeflate(unsigned threads);
    // Stops the workers; blocks in flight are dropped.
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    bool Empty() const { return inFlight_ == 0; }
    bool Full() const { return inFlight_ == blocks_.size(); }

    // The block to fill next; only when not Full().
    DeflateBlock& Next();
    // Hands the block Next() gave to the workers.
    void Submit();
    // Whether the oldest block in flight is deflated, without waiting.
    bool OldestReady();
    // The oldest block in flight, deflated (by the caller itself when no
    // worker has taken it yet); only when not Empty().
    const DeflateBlock& Oldest();
    // Gives the oldest block back for reuse.
    void ReleaseOldest();

    DeflateTimes Times();

private:
    class Deflater;
    void Work(Deflater& deflater);
    void Deflate(Deflater& deflater, DeflateBlock& block);

    std::vector<std::unique_ptr<DeflateBlock>> blocks_;
    // Ring of blocks: [oldest_, oldest_ + inFlight_) are submitted, of which
    // those before claimed_ (counted from oldest_) are taken by a thread.
    std::size_t oldest_ = 0;
    std::size_t inFlight_ = 0;
    std::vector<bool> done_;

    std::mutex mutex_;
    std::condition_variable workToDo_;
    std::condition_variable blockDone_;
    std::size_t claimed_ = 0;
    bool stopping_ = false;
    DeflateTimes times_;

    std::unique_ptr<Deflater> callerDeflater_;
    std::vector<std::unique_ptr<Deflater>> deflaters_;
    std::vector<std::thread> threads_;
};

}  // namespace qx
