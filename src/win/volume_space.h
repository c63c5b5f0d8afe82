#pragma once
// The free and total space of the volume that holds a path.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qx {

struct VolumeSpace {
    // As GetVolumePathNameW names it, "C:\".
    std::wstring Root;
    std::uint64_t FreeBytes = 0;
    std::uint64_t TotalBytes = 0;
};

// GetVolumePathNameW and GetDiskFreeSpaceExW (the bytes free to this user), or
// what the seam says in tests; nothing with the Win32 error in `error`.
std::optional<VolumeSpace> VolumeSpaceOf(const std::wstring& path, DWORD& error);

// Tests only: stands in for every volume's space when set.
struct VolumeSpaceSeam {
    std::function<std::optional<VolumeSpace>(const std::wstring& path, DWORD& error)> space;
};
VolumeSpaceSeam& TheVolumeSpaceSeam();

}  // namespace qx
