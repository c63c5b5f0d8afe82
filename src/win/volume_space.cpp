/*
 * Finds the root of the volume that holds a path, plus the bytes free to the calling user and the
 * total bytes on it. When the seam's function is set, the whole question goes to it instead. The
 * seam is one static object, reached only through TheVolumeSpaceSeam.
 */
#include "win/volume_space.h"

#include <iterator>

namespace qx {

VolumeSpaceSeam& TheVolumeSpaceSeam()
{
    static VolumeSpaceSeam seam;
    return seam;
}

std::optional<VolumeSpace> VolumeSpaceOf(const std::wstring& path, DWORD& error)
{
    if (TheVolumeSpaceSeam().space) return TheVolumeSpaceSeam().space(path, error);
    wchar_t root[MAX_PATH] = {};
    if (!::GetVolumePathNameW(path.c_str(), root, static_cast<DWORD>(std::size(root)))) {
        error = ::GetLastError();
        return std::nullopt;
    }
    ULARGE_INTEGER freeToUser{}, total{};
    if (!::GetDiskFreeSpaceExW(root, &freeToUser, &total, nullptr)) {
        error = ::GetLastError();
        return std::nullopt;
    }
    error = ERROR_SUCCESS;
    return VolumeSpace{root, freeToUser.QuadPart, total.QuadPart};
}

}  // namespace qx
