/*
 * Computes SHA-256 digests through Windows CNG, using one SHA-256 provider opened on first use and
 * shared by the whole process. Sha256Hasher wraps one CNG hash object: each constructor makes a
 * fresh one from the shared provider, Add feeds it bytes, and Finish yields the digest and drops
 * the object. DigestFile opens a file and records its identity and last-write time. It then
 * streams the file through a hasher one chunk at a time while counting its size.
 */
#include "win/hash.h"

#include "win/handles.h"

#include <bcrypt.h>

#include <algorithm>
#include <vector>

namespace qx {
namespace {

// One megabyte per read: a 2.5 MiB file takes reads of 1, 1 and 0.5 MiB, then a fourth read of 0
// bytes ends the loop.
constexpr DWORD kChunkBytes = 1024 * 1024;

void CloseAlgorithm(BCRYPT_ALG_HANDLE algorithm) noexcept { ::BCryptCloseAlgorithmProvider(algorithm, 0); }

// Opened once for the process: opening a provider is the dear part of a hash
// on Windows, and one provider serves hashes on any number of threads.
BCRYPT_ALG_HANDLE Sha256Algorithm()
{
    // A function-local static is initialised once, even with concurrent first callers; if opening
    // fails the handle stays empty for the life of the process, so every hasher then reports
    // !Ok().
    static const UniqueAny<BCRYPT_ALG_HANDLE, CloseAlgorithm> algorithm = [] {
        UniqueAny<BCRYPT_ALG_HANDLE, CloseAlgorithm> opened;
        if (::BCryptOpenAlgorithmProvider(opened.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) opened.reset();
        return opened;
    }();
    return algorithm.get();
}

}  // namespace

Sha256Hasher::Sha256Hasher()
{
    const BCRYPT_ALG_HANDLE algorithm = Sha256Algorithm();
    if (algorithm && ::BCryptCreateHash(algorithm, hash_.put(), nullptr, 0, nullptr, 0, 0) < 0) hash_.reset();
}

bool Sha256Hasher::Add(const void* data, std::size_t size)
{
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (hash_ && size > 0) {
        // BCryptHashData takes a ULONG length, so a larger buffer goes in pieces of at most 2^30
        // bytes: 3 GiB becomes three calls.
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, 0x40000000));
        if (::BCryptHashData(hash_.get(), bytes, piece, 0) < 0) return false;
        bytes += piece;
        size -= piece;
    }
    // With no hash object the loop never runs and false comes back, even for a size of 0.
    return static_cast<bool>(hash_);
}

bool Sha256Hasher::Finish(std::array<BYTE, 32>& digest)
{
    const bool ok = hash_ && ::BCryptFinishHash(hash_.get(), digest.data(), static_cast<ULONG>(digest.size()), 0) >= 0;
    // Released whether or not finishing worked, so a second Finish or any later Add returns false.
    hash_.reset();
    return ok;
}

DWORD DigestFile(const std::wstring& path, FileDigest& digest, const std::function<bool()>& cancelled,
                 std::optional<DWORD> volumeSerial)
{
    // Cleared first, so a failure leaves only the fields filled before it; Size may then hold a
    // partial count.
    digest = {};
    // Shared for reading only: a file that something still writes is not taken half-way.
    UniqueHandleFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return ::GetLastError();
    if (volumeSerial) {
        const std::optional<ULONGLONG> index = FileIdOf(file.get());
        if (!index) return ::GetLastError();
        if (!::GetFileTime(file.get(), nullptr, nullptr, &digest.LastWrite)) return ::GetLastError();
        digest.Identity = {*volumeSerial, *index};
    } else {
        BY_HANDLE_FILE_INFORMATION information{};
        if (!::GetFileInformationByHandle(file.get(), &information)) return ::GetLastError();
        digest.LastWrite = information.ftLastWriteTime;
        // Example: nFileIndexHigh 1 and nFileIndexLow 2 give the 64-bit index 0x100000002.
        digest.Identity = {information.dwVolumeSerialNumber,
                           (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
    }

    Sha256Hasher hash;
    if (!hash.Ok()) return ERROR_INTERNAL_ERROR;
    std::vector<BYTE> chunk(kChunkBytes);
    for (;;) {
        // Asked before every read, the first one included, so a caller that is already cancelled
        // gets ERROR_CANCELLED before any byte is read.
        if (cancelled && cancelled()) return ERROR_CANCELLED;
        DWORD read = 0;
        if (!::ReadFile(file.get(), chunk.data(), kChunkBytes, &read, nullptr)) return ::GetLastError();
        if (read == 0) break;
        digest.Size += read;
        if (!hash.Add(chunk.data(), read)) return ERROR_INTERNAL_ERROR;
    }
    return hash.Finish(digest.Sha256) ? ERROR_SUCCESS : ERROR_INTERNAL_ERROR;
}

}  // namespace qx
