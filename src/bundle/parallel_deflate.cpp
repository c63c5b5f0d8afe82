#include "bundle/parallel_deflate.h"

#include "win/system.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

namespace qx {
namespace {

// A sync flush adds an empty stored block (5 bytes) after what deflateBound allows.
constexpr std::size_t kFlushMargin = 16;

// Level 6 with a shorter match search: at most 24 earlier strings followed
// instead of 128, a match of 64 bytes taken as long enough, and the next
// position tried for a longer one below 32 instead of 16. Measured on text
// logs and program images under Wine: a third faster than level 6 as zlib
// sets it, for archives 1 % larger.
constexpr int kLevel = 6;
constexpr int kGoodLength = 8;
constexpr int kMaxLazy = 32;
constexpr int kNiceLength = 64;
constexpr int kMaxChain = 24;

// A block is stored as it is when a sample of it looks like noise (dumps
// hold compressed and encrypted pages): deflate spends the most time on such
// bytes and gains nothing. The sample is a few slices spread over the block;
// noise has its bytes all but evenly spread, and a quick deflate of the
// sample, which still finds what repeats nearby, gains less than 2 %.
constexpr std::size_t kSampleSlices = 4;
constexpr std::size_t kSampleSliceSize = 16 * 1024;
constexpr std::size_t kSampleSize = kSampleSlices * kSampleSliceSize;
constexpr double kNoiseBitsPerByte = 7.9;
constexpr double kNoiseDeflatedShare = 0.98;

std::chrono::nanoseconds Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::steady_clock::now() - start;
}

}  // namespace

unsigned DefaultDeflateThreads()
{
    return std::min(ProcessorCount(), kMaxDeflateThreads);
}

class ParallelDeflate::Deflater {
public:
    Deflater()
    {
        // Raw deflate (negative window bits): the container carries its own CRC.
        ok_ = ::deflateInit2(&stream_, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        probeOk_ = ::deflateInit2(&probe_, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        if (probeOk_) probeOutput_.resize(::deflateBound(&probe_, static_cast<uLong>(kSampleSize)));
    }
    ~Deflater()
    {
        if (ok_) ::deflateEnd(&stream_);
        if (probeOk_) ::deflateEnd(&probe_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool Ok() const { return ok_; }
    z_stream& Stream() { return stream_; }

    // Whether the `size` bytes at `data` look like noise (see kSampleSlices);
    // a block too small for the sample never does.
    bool LooksLikeNoise(const std::uint8_t* data, std::size_t size)
    {
        if (!probeOk_ || size < kSampleSize) return false;
        const auto slice = [&](std::size_t i) { return data + i * (size / kSampleSlices); };
        std::array<std::uint32_t, 256> counts{};
        for (std::size_t i = 0; i < kSampleSlices; ++i) {
            for (const std::uint8_t* byte = slice(i); byte != slice(i) + kSampleSliceSize; ++byte) ++counts[*byte];
        }
        constexpr double sampled = kSampleSize;
        double bitsPerByte = 0;
        for (const std::uint32_t count : counts) {
            if (count) bitsPerByte -= count / sampled * std::log2(count / sampled);
        }
        if (bitsPerByte < kNoiseBitsPerByte) return false;

        if (::deflateReset(&probe_) != Z_OK) return false;
        probe_.next_out = probeOutput_.data();
        probe_.avail_out = static_cast<uInt>(probeOutput_.size());
        for (std::size_t i = 0; i < kSampleSlices; ++i) {
            probe_.next_in = const_cast<Bytef*>(slice(i));
            probe_.avail_in = static_cast<uInt>(kSampleSliceSize);
            const bool last = i + 1 == kSampleSlices;
            const int status = ::deflate(&probe_, last ? Z_FINISH : Z_NO_FLUSH);
            if (last ? status != Z_STREAM_END : status != Z_OK) return false;
        }
        return static_cast<double>(probe_.total_out) >= kNoiseDeflatedShare * sampled;
    }

private:
    z_stream stream_{};
    bool ok_ = false;
    z_stream probe_{};
    bool probeOk_ = false;
    std::vector<std::uint8_t> probeOutput_;
};

DeflateBlock::DeflateBlock() : input_(new std::uint8_t[kDeflateDictionarySize + kDeflateBlockSize]) {}

void DeflateBlock::SetDictionary(const std::uint8_t* bytes, std::size_t size)
{
    dictionarySize_ = std::min(size, kDeflateDictionarySize);
    std::copy(bytes + size - dictionarySize_, bytes + size, Data() - dictionarySize_);
}

ParallelDeflate::ParallelDeflate(unsigned threads)
{
    threads = std::clamp<unsigned>(threads, 1, kMaxDeflateThreads);
    // Two blocks a thread: one being deflated while the caller fills or writes the other.
    for (unsigned i = 0; i < 2 * threads; ++i) blocks_.push_back(std::make_unique<DeflateBlock>());
    done_.assign(blocks_.size(), false);
    callerDeflater_ = std::make_unique<Deflater>();
    for (unsigned i = 0; i < threads; ++i) {
        auto deflater = std::make_unique<Deflater>();
        if (!deflater->Ok()) break;
        try {
            threads_.emplace_back([this, d = deflater.get()] { Work(*d); });
        } catch (const std::system_error&) {
            break;
        }
        deflaters_.push_back(std::move(deflater));
    }
}

ParallelDeflate::~ParallelDeflate()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workToDo_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

DeflateBlock& ParallelDeflate::Next()
{
    DeflateBlock& block = *blocks_[(oldest_ + inFlight_) % blocks_.size()];
    block.Stream = 0;
    block.Last = false;
    block.dictionarySize_ = 0;
    block.Size = 0;
    return block;
}

void ParallelDeflate::Submit()
{
    {
        std::lock_guard lock(mutex_);
        done_[(oldest_ + inFlight_) % blocks_.size()] = false;
        ++inFlight_;
    }
    workToDo_.notify_one();
}

bool ParallelDeflate::OldestReady()
{
    std::lock_guard lock(mutex_);
    return inFlight_ > 0 && done_[oldest_];
}

const DeflateBlock& ParallelDeflate::Oldest()
{
    DeflateBlock& block = *blocks_[oldest_];
    std::unique_lock lock(mutex_);
    if (claimed_ == 0) {
        // No worker has it yet: waiting would be slower than doing it.
        claimed_ = 1;
        lock.unlock();
        Deflate(*callerDeflater_, block);
        lock.lock();
        done_[oldest_] = true;
        return block;
    }
    blockDone_.wait(lock, [&] { return static_cast<bool>(done_[oldest_]); });
    return block;
}

void ParallelDeflate::ReleaseOldest()
{
    std::lock_guard lock(mutex_);
    oldest_ = (oldest_ + 1) % blocks_.size();
    --inFlight_;
    --claimed_;
}

DeflateTimes ParallelDeflate::Times()
{
    std::lock_guard lock(mutex_);
    return times_;
}

void ParallelDeflate::Work(Deflater& deflater)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        workToDo_.wait(lock, [&] { return stopping_ || claimed_ < inFlight_; });
        if (stopping_) return;
        const std::size_t index = (oldest_ + claimed_) % blocks_.size();
        ++claimed_;
        lock.unlock();
        Deflate(deflater, *blocks_[index]);
        lock.lock();
        done_[index] = true;
        blockDone_.notify_all();
    }
}

void ParallelDeflate::Deflate(Deflater& deflater, DeflateBlock& block)
{
    block.failed_ = false;
    block.outputSize_ = 0;
    const auto crcStart = std::chrono::steady_clock::now();
    const std::uint32_t crc = ::crc32(::crc32(0, nullptr, 0), block.Data(), static_cast<uInt>(block.Size));
    const std::chrono::nanoseconds crcTime = Since(crcStart);

    const auto deflateStart = std::chrono::steady_clock::now();
    z_stream& stream = deflater.Stream();
    const bool store = deflater.LooksLikeNoise(block.Data(), block.Size);
    // Level 0 writes stored blocks. A reset takes the level's own search back: the tuning follows it.
    bool ok = deflater.Ok() && ::deflateReset(&stream) == Z_OK &&
              ::deflateParams(&stream, store ? 0 : kLevel, Z_DEFAULT_STRATEGY) == Z_OK &&
              (store || ::deflateTune(&stream, kGoodLength, kMaxLazy, kNiceLength, kMaxChain) == Z_OK);
    // Stored bytes refer to nothing before them.
    if (ok && !store && block.dictionarySize_) {
        ok = ::deflateSetDictionary(&stream, block.Data() - block.dictionarySize_,
                                    static_cast<uInt>(block.dictionarySize_)) == Z_OK;
    }
    if (ok) {
        const std::size_t bound = ::deflateBound(&stream, static_cast<uLong>(block.Size)) + kFlushMargin;
        if (block.output_.size() < bound) block.output_.resize(bound);
        stream.next_in = block.Data();
        stream.avail_in = static_cast<uInt>(block.Size);
        stream.next_out = block.output_.data();
        stream.avail_out = static_cast<uInt>(block.output_.size());
        const int status = ::deflate(&stream, block.Last ? Z_FINISH : Z_SYNC_FLUSH);
        // Within the bound, one call finishes the block.
        ok = (block.Last ? status == Z_STREAM_END : status == Z_OK) && stream.avail_in == 0 && stream.avail_out > 0;
        block.outputSize_ = block.output_.size() - stream.avail_out;
    }
    block.crc_ = crc;
    block.failed_ = !ok;
    const std::chrono::nanoseconds deflateTime = Since(deflateStart);

    std::lock_guard lock(mutex_);
    times_.Crc += crcTime;
    times_.Deflate += deflateTime;
}

}  // namespace qx
