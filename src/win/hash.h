#pragma once
// SHA-256 of files, by Windows CNG (bcrypt.dll): no hashing code of our own.

#include "win/folder_handles.h"
#include "win/handles.h"
#include "win/text.h"

#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qx {

struct FileDigest {
    std::uint64_t Size = 0;
    // UTC.
    FILETIME LastWrite{};
    std::array<BYTE, 32> Sha256{};
    // The file that was read, so that a later reader can tell it is the same one.
    FileIdentity Identity;
};

// Reads `path` once, start to end, and gives its size, last-write time,
// identity and SHA-256; ERROR_SUCCESS, or the Win32 error of what failed. `cancelled`, when
// given, is asked before every chunk: ERROR_CANCELLED once it says so. `volumeSerial`, when
// the caller knows the volume the file lies on, is taken for the identity's instead of being
// asked of the volume for every file.
DWORD DigestFile(const std::wstring& path, FileDigest& digest, const std::function<bool()>& cancelled = {},
                 std::optional<DWORD> volumeSerial = std::nullopt);

// SHA-256 of bytes handed over piece by piece, as they pass by on their way elsewhere.
class Sha256Hasher {
public:
    Sha256Hasher();
    // False when CNG could not start the hash; then every Add fails too.
    bool Ok() const { return static_cast<bool>(hash_); }
    bool Add(const void* data, std::size_t size);
    // The digest of everything added; the hasher takes nothing more after.
    bool Finish(std::array<BYTE, 32>& digest);

private:
    UniqueAny<BCRYPT_HASH_HANDLE, ::BCryptDestroyHash> hash_;
};


}  // namespace qx
