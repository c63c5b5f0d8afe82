#pragma once
// A ZIP archive written front to back: deflate from zlib, names in UTF-8
// (general-purpose flag bit 11), and ZIP64 records only where a size, an offset
// or the number of members needs them. Member data passes through in blocks
// deflated on several threads (bundle/parallel_deflate.h), while the next
// members are read: the archive's bytes are the same for any number of
// threads. Only the blocks in flight and the central directory's entries are
// kept in memory.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// Where the archive's bytes go, in order; WriteAt rewrites bytes already
// written (the header of the member just finished), Truncate cuts the archive
// back to its first `size` bytes (a member left out after part of it was
// written) and the next Write goes on from there.
class ZipSink {
public:
    virtual bool Write(const void* data, std::size_t size) = 0;
    virtual bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) = 0;
    virtual bool Truncate(std::uint64_t size) = 0;

protected:
    ~ZipSink() = default;
};

// Where a member's bytes come from. `read` 0 means the end.
class ZipSource {
public:
    virtual bool Read(void* buffer, std::size_t capacity, std::size_t& read) = 0;
    // Asked once Read has given the end: false leaves the member out, as a
    // failed Read does (the source knows its bytes are not the ones wanted).
    virtual bool Accept() { return true; }

protected:
    ~ZipSource() = default;
};

struct ZipTime {
    // MS-DOS date and time, in local time as every reader shows them.
    std::uint16_t DosDate = 0x21;  // 1980-01-01
    std::uint16_t DosTime = 0;
    // Seconds since 1970 UTC for the extended-timestamp field; left out when it
    // does not fit its 32 bits.
    std::int64_t UnixTime = -1;
};

// Sizes and offsets at or above this go into ZIP64 records: 0xFFFFFFFF itself
// is the marker that says so.
inline constexpr std::uint64_t kZip64Threshold = 0xFFFFFFFFull;

enum class ZipResult {
    Added,
    // The source failed to read or did not accept what it read: the member is
    // left out, nothing of it stays in the archive, and the writer goes on.
    SourceFailed,
    SinkFailed,
    Cancelled,
    // The member outgrew the size it was announced with past what its header can hold.
    Grew,
};

// Where the archive's time went. Deflate and CRC are summed over the threads
// that did them; reading and writing are the calling thread's.
struct ZipTimes {
    std::chrono::nanoseconds Read{0};
    std::chrono::nanoseconds Deflate{0};
    std::chrono::nanoseconds Crc{0};
    std::chrono::nanoseconds Write{0};
};

class ParallelDeflate;

class ZipWriter {
public:
    // `zip64Threshold` lower than kZip64Threshold only in tests, so that small
    // archives take the ZIP64 paths. `threads` deflate while the caller reads
    // and writes.
    explicit ZipWriter(ZipSink& sink, std::uint64_t zip64Threshold = kZip64Threshold, unsigned threads = 1);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // `name` is relative with "/" between its parts; a folder's ends in "/".
    bool AddFolder(std::wstring_view name, const ZipTime& time);
    // `expectedSize` is what the source is known to hold; it decides whether
    // the local header carries ZIP64 sizes. The source is read to its end
    // before this returns; its last blocks may still be deflating, and a sink
    // failure may come back from a later call. `keepGoing` is asked after every
    // block, the last too, with the bytes read so far; false stops with Cancelled. After any
    // result but Added and SourceFailed the writer takes nothing more.
    ZipResult AddFile(std::wstring_view name, const ZipTime& time, std::uint64_t expectedSize, ZipSource& source,
                      const std::function<bool(std::uint64_t bytesRead)>& keepGoing);
    // How many members have been added and kept so far.
    std::size_t Members() const { return entries_.size(); }
    // Takes back the members added since there were `count` (folders added
    // for a file that was then left out), cutting off what of them was
    // written. False when one of them is a file still in flight, or after a failure.
    bool TakeBack(std::size_t count);
    // Writes what is still deflating, then the central directory and its end
    // records; nothing may be added after.
    bool Finish();

    std::uint64_t BytesWritten() const { return offset_; }
    ZipTimes Times() const;

private:
    struct Entry {
        std::string Name;
        ZipTime Time;
        std::uint16_t Method;
        std::uint32_t Crc;
        std::uint64_t CompressedSize;
        std::uint64_t Size;
        std::uint64_t HeaderOffset;
        std::uint32_t Attributes;
        bool Zip64Local;
        bool Folder = false;
        bool HeaderWritten = false;
        // Written with its CRC and sizes already, so never rewritten.
        bool HeaderFinal = false;
    };

    bool Put(const std::vector<std::uint8_t>& bytes);
    bool PutData(const void* data, std::size_t size);
    bool NeedsZip64(std::uint64_t value) const { return value >= threshold_; }
    std::vector<std::uint8_t> LocalHeader(const Entry& entry) const;
    std::vector<std::uint8_t> CentralHeader(const Entry& entry) const;
    // Writes the members' headers and deflated blocks that are ready, in
    // order, up to the member `stopAt`; with `waitForOne`, waits for the
    // oldest block first. False once anything failed.
    bool WriteBlocks(bool waitForOne, std::size_t stopAt = kNoMember);
    // Takes the member `index`, the last one added, out again: the members
    // before it are written out, its blocks in flight are dropped unwritten
    // and what of it was written is cut off the archive.
    ZipResult LeaveOut(std::size_t index);

    static constexpr std::size_t kNoMember = static_cast<std::size_t>(-1);
    // Keeps the first failure: the writer takes nothing more.
    ZipResult Fail(ZipResult result);
    bool Stop(ZipResult result);

    ZipSink& sink_;
    std::uint64_t threshold_;
    std::uint64_t offset_ = 0;
    std::vector<Entry> entries_;
    // Members not yet written to their end, in order.
    std::deque<std::size_t> pending_;
    std::unique_ptr<ParallelDeflate> deflate_;
    // The last bytes read of the member being read: the next block's dictionary.
    std::vector<std::uint8_t> tail_;
    std::optional<ZipResult> failure_;
    std::chrono::nanoseconds readTime_{0};
    std::chrono::nanoseconds writeTime_{0};
};



}  // namespace qx
