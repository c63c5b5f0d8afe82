/*
 * Writes a ZIP archive to a ZipSink in one forward pass. Member data is read in blocks and handed
 * to ParallelDeflate; WriteBlocks writes the local header and deflated blocks of the oldest
 * pending member in submission order. The first block's header is written with provisional values
 * and rewritten at the end through WriteAt. Entries stay in memory until Finish writes the central
 * directory and its end records. LeaveOut and TakeBack remove the last members by truncating the
 * sink. A first failure is latched in failure_ and blocks all further work.
 */
#include "bundle/zip_archive.h"

#include "win/text.h"

#include "bundle/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace qx {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kTimestampExtraId = 0x5455;
constexpr std::uint16_t kUtf8NamesFlag = 1u << 11;
// Made by: version 6.3 (UTF-8 names) on MS-DOS/Windows, so the attributes are DOS ones.
constexpr std::uint16_t kVersionMadeBy = 63;
constexpr std::uint16_t kVersionDeflate = 20;
constexpr std::uint16_t kVersionZip64 = 45;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint32_t kDosDirectory = 0x10;
constexpr std::uint32_t kDosArchive = 0x20;
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint16_t kMax16 = 0xFFFFu;
// The local header's size fields sit 14 bytes in: CRC-32, compressed, uncompressed.
constexpr std::uint64_t kLocalCrcOffset = 14;
constexpr std::size_t kLocalHeaderSize = 30;

// ZIP fields are little-endian, so each width writes its low half first.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    Put16(out, static_cast<std::uint16_t>(value));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}

void Put64(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    Put32(out, static_cast<std::uint32_t>(value));
    Put32(out, static_cast<std::uint32_t>(value >> 32));
}

void PutBytes(std::vector<std::uint8_t>& out, const std::string& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Inside ZIP64, the 32-bit field holds the 0xFFFFFFFF marker and the real value goes in the ZIP64
// extra field.
std::uint32_t Field32(std::uint64_t value, bool inZip64) { return inZip64 ? kMax32 : static_cast<std::uint32_t>(value); }

// Times before 1970 or past the unsigned 32-bit range get no extended-timestamp field and keep
// only the DOS date and time.
bool HasUnixTime(const ZipTime& time) { return time.UnixTime >= 0 && time.UnixTime <= std::numeric_limits<std::uint32_t>::max(); }

// The extended timestamp, modification time only: the same five bytes in
// local and central headers.
void PutTimestampExtra(std::vector<std::uint8_t>& extra, const ZipTime& time)
{
    if (!HasUnixTime(time)) return;
    Put16(extra, kTimestampExtraId);
    Put16(extra, 5);
    // Flag bit 0 says only the modification time follows, which is why the field's data length is
    // 5.
    extra.push_back(1);
    Put32(extra, static_cast<std::uint32_t>(time.UnixTime));
}

// What deflate may make of `size` bytes at worst (zlib's deflateBound for a
// raw stream), with each block's sync flush.
std::uint64_t DeflateBound(std::uint64_t size)
{
    // For example, an empty member is bounded at 64 + 16 = 80 bytes; each block adds 16 bytes for
    // its flush on top of zlib's bound, so the bound stays above what deflate can produce.
    return size + (size >> 12) + (size >> 14) + (size >> 25) + 64 + (size / kDeflateBlockSize + 1) * 16;
}

using Clock = std::chrono::steady_clock;

}  // namespace


// tail_ is sized once to the dictionary size; AddFile fills it from the end of each full block.
ZipWriter::ZipWriter(ZipSink& sink, std::uint64_t zip64Threshold, unsigned threads)
    : sink_(sink), threshold_(zip64Threshold), deflate_(std::make_unique<ParallelDeflate>(threads)),
      tail_(kDeflateDictionarySize)
{
}

ZipWriter::~ZipWriter() = default;

ZipTimes ZipWriter::Times() const
{
    const DeflateTimes deflate = deflate_->Times();
    // Read and write times are measured on this thread; deflate and CRC times come from the pool.
    return {readTime_, deflate.Deflate, deflate.Crc, writeTime_};
}

bool ZipWriter::Put(const std::vector<std::uint8_t>& bytes) { return PutData(bytes.data(), bytes.size()); }

bool ZipWriter::PutData(const void* data, std::size_t size)
{
    const auto start = Clock::now();
    // The time is counted even when the write fails; offset_ moves only on success, so it always
    // equals the bytes the sink holds.
    const bool written = sink_.Write(data, size);
    writeTime_ += Clock::now() - start;
    if (!written) return false;
    offset_ += size;
    return true;
}

ZipResult ZipWriter::Fail(ZipResult result)
{
    // Only the first result is kept, so a later, secondary error never hides the cause.
    if (!failure_) failure_ = result;
    return *failure_;
}

bool ZipWriter::Stop(ZipResult result)
{
    Fail(result);
    return false;
}

bool ZipWriter::WriteBlocks(bool waitForOne, std::size_t stopAt)
{
    // Pending members are written strictly in order, and the blocks in the pool follow the same
    // order, since AddFile reads one member at a time to its end.
    while (!failure_ && !pending_.empty() && pending_.front() != stopAt) {
        Entry& entry = entries_[pending_.front()];
        // A folder has no data; its header, with zero CRC and zero sizes, is final at once.
        if (entry.Folder) {
            entry.HeaderOffset = offset_;
            if (!Put(LocalHeader(entry))) return Stop(ZipResult::SinkFailed);
            pending_.pop_front();
            continue;
        }
        // The member is still being read, and none of its blocks is out yet.
        if (deflate_->Empty()) break;
        // Without waitForOne, the loop writes only blocks already deflated; with it, it waits for
        // just the first one and then goes back to not waiting.
        if (!waitForOne && !deflate_->OldestReady()) break;
        waitForOne = false;
        const DeflateBlock& block = deflate_->Oldest();
        if (block.Failed()) return Stop(ZipResult::SinkFailed);
        const bool first = !entry.HeaderWritten;
        // The block CRCs are chained by the uncompressed length of each new block, so the member's
        // CRC matches one computed over all its bytes.
        entry.Crc = first ? block.Crc() : static_cast<std::uint32_t>(::crc32_combine(entry.Crc, block.Crc(),
                                                                                     static_cast<z_off_t>(block.Size)));
        entry.CompressedSize = (first ? 0 : entry.CompressedSize) + block.OutputSize();
        if (first) {
            // The header goes out before the first block's data, holding that block's CRC and
            // compressed size so far; the end rewrite corrects them.
            entry.HeaderOffset = offset_;
            // A member of one block is known whole: its header needs no second writing.
            entry.HeaderFinal = block.Last;
            if (!Put(LocalHeader(entry))) return Stop(ZipResult::SinkFailed);
            entry.HeaderWritten = true;
        }
        if (!PutData(block.Output(), block.OutputSize())) return Stop(ZipResult::SinkFailed);
        if (block.Last) {
            // A header written without ZIP64 room cannot hold sizes at or above the threshold, so
            // the member cannot be finished.
            if (!entry.Zip64Local && (NeedsZip64(entry.Size) || NeedsZip64(entry.CompressedSize))) {
                return Stop(ZipResult::Grew);
            }
            if (!entry.HeaderFinal) {
                // The header again, now with the CRC and the sizes; its length is unchanged.
                const auto start = Clock::now();
                const bool written = sink_.WriteAt(entry.HeaderOffset, LocalHeader(entry).data(),
                                                   kLocalHeaderSize + entry.Name.size() + (entry.Zip64Local ? 20 : 0));
                writeTime_ += Clock::now() - start;
                if (!written) return Stop(ZipResult::SinkFailed);
            }
            pending_.pop_front();
        }
        // The block is released only after its bytes are written, so an early return keeps it in
        // the pool.
        deflate_->ReleaseOldest();
    }
    return !failure_;
}

ZipResult ZipWriter::LeaveOut(std::size_t index)
{
    // Earlier members must leave the pipeline first; passing stopAt keeps WriteBlocks from writing
    // any more of this member.
    while (!failure_ && pending_.front() != index) {
        // Every member before it was read to its end: its blocks are in flight.
        if (deflate_->Empty() && !entries_[pending_.front()].Folder) return Fail(ZipResult::SinkFailed);
        if (!WriteBlocks(true, index)) return *failure_;
    }
    if (failure_) return *failure_;
    // What is still in flight is this member's alone.
    while (!deflate_->Empty()) {
        deflate_->Oldest();
        deflate_->ReleaseOldest();
    }
    const Entry& entry = entries_[index];
    if (entry.HeaderWritten) {
        const auto start = Clock::now();
        // Cutting back to the header offset removes the header and every block written; nothing
        // after it can be in the archive, because it is the last member.
        const bool cut = sink_.Truncate(entry.HeaderOffset);
        writeTime_ += Clock::now() - start;
        if (!cut) return Fail(ZipResult::SinkFailed);
        offset_ = entry.HeaderOffset;
    }
    pending_.pop_front();
    // index is the last entry, so popping the back removes exactly this member.
    entries_.pop_back();
    // SourceFailed leaves failure_ unset, so the writer keeps taking members.
    return ZipResult::SourceFailed;
}

bool ZipWriter::TakeBack(std::size_t count)
{
    while (!failure_ && entries_.size() > count) {
        const std::size_t index = entries_.size() - 1;
        // Only a trailing member can still be pending, since pending_ keeps entry order.
        const bool pending = !pending_.empty() && pending_.back() == index;
        if (pending && !entries_[index].Folder) return false;
        // A pending folder has not been written yet, so dropping it from the queue is enough; a
        // written one is cut off at its header offset, and this works backward one member at a
        // time.
        if (pending) {
            pending_.pop_back();
        } else {
            // Nothing was written after it but what is taken back with it.
            if (!sink_.Truncate(entries_[index].HeaderOffset)) return Stop(ZipResult::SinkFailed);
            offset_ = entries_[index].HeaderOffset;
        }
        entries_.pop_back();
    }
    return !failure_;
}

std::vector<std::uint8_t> ZipWriter::LocalHeader(const Entry& entry) const
{
    std::vector<std::uint8_t> extra;
    // The ZIP64 field comes first among the extras so that the rewrite in WriteBlocks, which stops
    // after it, covers every field that can change.
    if (entry.Zip64Local) {
        // Both sizes, as a local ZIP64 field must hold them.
        Put16(extra, kZip64ExtraId);
        Put16(extra, 16);
        Put64(extra, entry.Size);
        Put64(extra, entry.CompressedSize);
    }
    PutTimestampExtra(extra, entry.Time);

    std::vector<std::uint8_t> header;
    Put32(header, kLocalHeaderSignature);
    Put16(header, entry.Zip64Local ? kVersionZip64 : kVersionDeflate);
    Put16(header, kUtf8NamesFlag);
    Put16(header, entry.Method);
    Put16(header, entry.Time.DosTime);
    Put16(header, entry.Time.DosDate);
    Put32(header, entry.Crc);
    Put32(header, Field32(entry.CompressedSize, entry.Zip64Local));
    Put32(header, Field32(entry.Size, entry.Zip64Local));
    // The length fits 16 bits because AddFolder and AddFile reject longer names.
    Put16(header, static_cast<std::uint16_t>(entry.Name.size()));
    Put16(header, static_cast<std::uint16_t>(extra.size()));
    PutBytes(header, entry.Name);
    header.insert(header.end(), extra.begin(), extra.end());
    return header;
}

std::vector<std::uint8_t> ZipWriter::CentralHeader(const Entry& entry) const
{
    // Only the fields that do not fit go into the ZIP64 field, in this order.
    const bool bigSize = NeedsZip64(entry.Size);
    const bool bigCompressed = NeedsZip64(entry.CompressedSize);
    const bool bigOffset = NeedsZip64(entry.HeaderOffset);
    std::vector<std::uint8_t> extra;
    if (bigSize || bigCompressed || bigOffset) {
        Put16(extra, kZip64ExtraId);
        // The field's data length is 8 bytes per value that does not fit: for example, a big size
        // and offset give 16.
        Put16(extra, static_cast<std::uint16_t>(8 * (bigSize + bigCompressed + bigOffset)));
        if (bigSize) Put64(extra, entry.Size);
        if (bigCompressed) Put64(extra, entry.CompressedSize);
        if (bigOffset) Put64(extra, entry.HeaderOffset);
    }
    PutTimestampExtra(extra, entry.Time);
    // A member whose local header used ZIP64 is marked as needing version 4.5 here too, even when
    // its final values all fit 32 bits.
    const bool zip64 = entry.Zip64Local || bigSize || bigCompressed || bigOffset;

    std::vector<std::uint8_t> header;
    Put32(header, kCentralHeaderSignature);
    Put16(header, kVersionMadeBy);
    Put16(header, zip64 ? kVersionZip64 : kVersionDeflate);
    Put16(header, kUtf8NamesFlag);
    Put16(header, entry.Method);
    Put16(header, entry.Time.DosTime);
    Put16(header, entry.Time.DosDate);
    Put32(header, entry.Crc);
    Put32(header, Field32(entry.CompressedSize, bigCompressed));
    Put32(header, Field32(entry.Size, bigSize));
    Put16(header, static_cast<std::uint16_t>(entry.Name.size()));
    Put16(header, static_cast<std::uint16_t>(extra.size()));
    Put16(header, 0);  // comment
    Put16(header, 0);  // disk
    Put16(header, 0);  // internal attributes
    Put32(header, entry.Attributes);
    Put32(header, Field32(entry.HeaderOffset, bigOffset));
    PutBytes(header, entry.Name);
    header.insert(header.end(), extra.begin(), extra.end());
    return header;
}

bool ZipWriter::AddFolder(std::wstring_view name, const ZipTime& time)
{
    if (failure_) return false;
    // The initializer follows Entry's field order: Name, Time, Method, Crc, CompressedSize, Size,
    // HeaderOffset, Attributes, Zip64Local.
    Entry entry{Utf8Of(name), time, kMethodStored, 0, 0, 0, 0, kDosDirectory, false};
    if (entry.Name.size() > kMax16) return false;
    entry.Folder = true;
    entries_.push_back(std::move(entry));
    pending_.push_back(entries_.size() - 1);
    // The folder's header goes out now if every earlier member is done; otherwise it stays queued
    // behind them.
    return WriteBlocks(false);
}

ZipResult ZipWriter::AddFile(std::wstring_view name, const ZipTime& time, std::uint64_t expectedSize,
                             ZipSource& source, const std::function<bool(std::uint64_t bytesRead)>& keepGoing)
{
    if (failure_) return *failure_;
    Entry added{Utf8Of(name), time, kMethodDeflate, 0, 0, 0, 0, kDosArchive, false};
    if (added.Name.size() > kMax16) return ZipResult::SourceFailed;
    // The header's layout is fixed from the expected size's bound, because deflated data can be
    // larger than the input and the header is written before the end is known.
    added.Zip64Local = NeedsZip64(DeflateBound(expectedSize));
    entries_.push_back(std::move(added));
    const std::size_t index = entries_.size() - 1;
    pending_.push_back(index);

    std::size_t tailSize = 0;
    for (;;) {
        // Blocks are written out to free slots in the pool before a new block is taken, which
        // keeps memory bounded.
        while (deflate_->Full()) {
            if (!WriteBlocks(true)) return *failure_;
        }
        DeflateBlock& block = deflate_->Next();
        block.Stream = index;
        // The first block has no dictionary (tailSize 0); each later block is primed with the last
        // bytes of the one before it.
        block.SetDictionary(tail_.data(), tailSize);
        bool end = false;
        const auto start = Clock::now();
        while (block.Size < kDeflateBlockSize) {
            std::size_t read = 0;
            if (!source.Read(block.Data() + block.Size, kDeflateBlockSize - block.Size, read)) {
                readTime_ += Clock::now() - start;
                return LeaveOut(index);
            }
            if (read == 0) {
                end = true;
                break;
            }
            // The read count is clamped to the space left, so a source that reports too much
            // cannot move Size past the block.
            block.Size += std::min(read, kDeflateBlockSize - block.Size);
        }
        readTime_ += Clock::now() - start;
        if (end && !source.Accept()) return LeaveOut(index);
        block.Last = end;
        if (!end) {
            // Only a full, non-final block gets here, so it holds a full block's bytes to take the
            // dictionary from; a block cut short by the end is never followed by another.
            std::copy(block.Data() + block.Size - kDeflateDictionarySize, block.Data() + block.Size, tail_.begin());
            tailSize = kDeflateDictionarySize;
        }
        Entry& entry = entries_[index];
        entry.Size += block.Size;
        // A source that gives more than it announced can push the bound over the threshold; this
        // stops it before the block is submitted.
        if (!entry.Zip64Local && NeedsZip64(DeflateBound(entry.Size))) return Fail(ZipResult::Grew);
        deflate_->Submit();
        if (!WriteBlocks(false)) return *failure_;
        // The entry is looked up again by index because the reference above is not used past
        // Submit.
        if (!keepGoing(entries_[index].Size)) return Fail(ZipResult::Cancelled);
        if (end) return ZipResult::Added;
    }
}

bool ZipWriter::Finish()
{
    // Waiting on the oldest block each round drains the pool; every pending member must finish
    // before the central directory begins.
    while (!failure_ && !pending_.empty()) {
        if (!WriteBlocks(true)) return false;
        // A file member whose blocks never came: only after a failure, which stops before this.
        if (!pending_.empty() && deflate_->Empty()) return false;
    }
    if (failure_) return false;
    const std::uint64_t directoryOffset = offset_;
    for (const Entry& entry : entries_) {
        if (!Put(CentralHeader(entry))) return false;
    }
    const std::uint64_t directorySize = offset_ - directoryOffset;
    const std::uint64_t count = entries_.size();
    // A count of 0xFFFF or more also needs ZIP64, since the 16-bit count fields then hold only the
    // marker.
    const bool zip64 = count >= kMax16 || NeedsZip64(directoryOffset) || NeedsZip64(directorySize);

    std::vector<std::uint8_t> end;
    if (zip64) {
        const std::uint64_t zip64EndOffset = offset_;
        Put32(end, kZip64EndSignature);
        // 44 = 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8, the fields written below up to the directory offset.
        Put64(end, 44);  // the record's size after this field
        Put16(end, kVersionMadeBy);
        Put16(end, kVersionZip64);
        Put32(end, 0);  // this disk
        Put32(end, 0);  // the directory's disk
        Put64(end, count);
        Put64(end, count);
        Put64(end, directorySize);
        Put64(end, directoryOffset);
        // The locator gives the ZIP64 end record's own offset, so a reader working back from the
        // end finds it.
        Put32(end, kZip64LocatorSignature);
        Put32(end, 0);
        Put64(end, zip64EndOffset);
        Put32(end, 1);  // disks
    }
    Put32(end, kEndSignature);
    Put16(end, 0);
    Put16(end, 0);
    // The 16-bit counts saturate at the marker value when ZIP64 holds the real count.
    const std::uint16_t count16 = count >= kMax16 ? kMax16 : static_cast<std::uint16_t>(count);
    Put16(end, count16);
    Put16(end, count16);
    Put32(end, Field32(directorySize, NeedsZip64(directorySize)));
    Put32(end, Field32(directoryOffset, NeedsZip64(directoryOffset)));
    Put16(end, 0);  // comment
    return Put(end);
}

}  // namespace qx
