// What the built QXDIAG.exe carries: its manifest, its version resource, and
// imports from nothing but the system's own DLLs.

#include "driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace qx::e2e {
namespace {

std::string ManifestOf(const std::filesystem::path& exe)
{
    // Loading the exe as a data file runs none of its code and resolves none of its imports. Only
    // its resources are read.
    HMODULE module = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return {};
    std::string text;
    if (HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST)) {
        if (HGLOBAL loaded = ::LoadResource(module, resource)) {
            // The bytes are copied into the string before FreeLibrary, because the pointer from
            // LockResource points into the mapped image. Returns empty when the module fails to
            // load or has no manifest resource 1.
            text.assign(static_cast<const char*>(::LockResource(loaded)), ::SizeofResource(module, resource));
        }
    }
    ::FreeLibrary(module);
    return text;
}

// The start tags of every element `name` ("<name a="1"/>"), namespace prefixes not included.
std::vector<std::string> StartTags(const std::string& xml, const std::string& name)
{
    std::vector<std::string> tags;
    const std::string open = "<" + name;
    // Each new search starts at at + 1, so the match just handled is not found again.
    for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        // The character after the name must end the name, so "<assemblyIdentityX" is not taken for
        // "<assemblyIdentity". At the end of the string, operator[] yields '\0', which is skipped.
        const char next = xml[at + open.size()];
        if (next != ' ' && next != '>' && next != '/' && next != '\t' && next != '\r' && next != '\n') continue;
        // A tag runs from its '<' to the first '>' after it, including the '>'.
        tags.push_back(xml.substr(at, xml.find('>', at) - at + 1));
    }
    return tags;
}

std::string Attribute(const std::string& tag, const std::string& name)
{
    // The key must be preceded by whitespace, so " name=\"" does not match inside " xname=\"".
    // Only double-quoted values are found; any other form gives an empty string.
    for (const char space : {' ', '\t', '\r', '\n'}) {
        const std::string key = std::string(1, space) + name + "=\"";
        if (const size_t at = tag.find(key); at != std::string::npos) {
            const size_t start = at + key.size();
            return tag.substr(start, tag.find('"', start) - start);
        }
    }
    return {};
}

std::string ElementText(const std::string& xml, const std::string& name)
{
    // Only the bare form "<name>" with no attributes matches, and only its first occurrence is
    // used.
    const std::string open = "<" + name + ">";
    const size_t start = xml.find(open);
    if (start == std::string::npos) return {};
    const size_t end = xml.find("</" + name + ">", start);
    return end == std::string::npos ? std::string{} : xml.substr(start + open.size(), end - start - open.size());
}

std::string Lower(std::string text)
{
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST(Executable, ManifestRequestsAdministratorDpiAwarenessCommonControls6AndFiveWindowsVersions)
{
    const std::string manifest = ManifestOf(QxdiagExePath());
    // An empty result covers both a module that failed to load and an exe that has no manifest
    // resource 1.
    ASSERT_FALSE(manifest.empty()) << "no RT_MANIFEST 1 in " << QxdiagExePath().string();

    const auto level = StartTags(manifest, "requestedExecutionLevel");
    ASSERT_EQ(level.size(), 1u);
    EXPECT_EQ(Attribute(level[0], "level"), "requireAdministrator");
    EXPECT_EQ(Attribute(level[0], "uiAccess"), "false");

    EXPECT_EQ(ElementText(manifest, "dpiAware"), "true");

    const auto identities = StartTags(manifest, "assemblyIdentity");
    // The manifest can hold several assemblyIdentity tags, so the Common-Controls dependency is
    // picked out by its name attribute.
    const auto controls = std::find_if(identities.begin(), identities.end(), [](const std::string& tag) {
        return Attribute(tag, "name") == "Microsoft.Windows.Common-Controls";
    });
    ASSERT_NE(controls, identities.end()) << manifest;
    EXPECT_EQ(Attribute(*controls, "version"), "6.0.0.0");
    EXPECT_EQ(Attribute(*controls, "type"), "win32");
    // The token is lowered before comparing, so hex digits in either case pass.
    EXPECT_EQ(Lower(Attribute(*controls, "publicKeyToken")), "6595b64144ccf1df");

    std::multiset<std::string> supported;
    // Ids are lowered, and the multiset makes a repeated supportedOS entry fail the comparison.
    for (const std::string& tag : StartTags(manifest, "supportedOS")) supported.insert(Lower(Attribute(tag, "Id")));
    EXPECT_EQ(supported, (std::multiset<std::string>{
                             "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
                             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
                             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
                             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
                             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10
                         }));
}

TEST(Executable, FixedFileVersionIsTheProjectVersion)
{
    const std::wstring exe = QxdiagExePath().wstring();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    // A size of zero means the exe has no version resource, or the call failed.
    ASSERT_GT(size, 0u) << "GetFileVersionInfoSizeW failed: " << ::GetLastError();
    std::vector<std::uint8_t> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, block.data())) << ::GetLastError();
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // Querying the root path "\\" returns the VS_FIXEDFILEINFO block.
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each 32-bit field holds two 16-bit parts, high word first, so the four words read
    // major.minor.build.revision in order. QX_VERSION_PARTS must expand to four values.
    EXPECT_EQ(std::make_tuple(HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                              HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)),
              (std::make_tuple<WORD, WORD, WORD, WORD>(QX_VERSION_PARTS)));
}

// The names in the import directory of a PE32+ image; empty when it is none.
struct PeImage {
    // machine and subsystem stay zero when the headers cannot be read, and imports stays empty.
    WORD machine = 0;
    WORD subsystem = 0;
    std::vector<std::string> imports;
};

template <class T>
bool ReadAt(const std::string& bytes, size_t offset, T& out)
{
    // The check never adds offset to the size, so it cannot overflow. First offset must be inside
    // the string, then the bytes that remain must cover T.
    if (offset > bytes.size() || bytes.size() - offset < sizeof out) return false;
    std::memcpy(&out, bytes.data() + offset, sizeof out);
    return true;
}

// Reads the whole file into memory. Any malformed part ends the walk, and what was read up to that
// point is returned.
PeImage ReadPeImage(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PeImage image;
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS64 nt{};
    if (!ReadAt(bytes, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return image;
    // e_lfanew is signed. A negative value becomes a huge size_t, which ReadAt then rejects.
    const size_t ntOffset = static_cast<size_t>(dos.e_lfanew);
    if (!ReadAt(bytes, ntOffset, nt) || nt.Signature != IMAGE_NT_SIGNATURE ||
        nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        return image;
    }
    image.machine = nt.FileHeader.Machine;
    image.subsystem = nt.OptionalHeader.Subsystem;

    std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
    // The section table follows the optional header, and that header's size is taken from the file
    // header, not from sizeof.
    const size_t sectionsOffset =
        ntOffset + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
    for (size_t i = 0; i < sections.size(); ++i) {
        if (!ReadAt(bytes, sectionsOffset + i * sizeof(IMAGE_SECTION_HEADER), sections[i])) return image;
    }
    // Maps an RVA to a file offset through the section that contains it. For example, RVA 0x2010
    // in a section at 0x2000 with raw data at 0x600 maps to 0x610. Returns npos if no section
    // contains it, and ReadAt rejects npos.
    const auto fileOffset = [&](DWORD rva) -> size_t {
        for (const auto& s : sections) {
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData)) {
                return rva - s.VirtualAddress + s.PointerToRawData;
            }
        }
        return std::string::npos;
    };

    const DWORD importRva = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    if (!importRva) return image;
    // Reads descriptors one after another until one has a zero Name or cannot be read.
    for (size_t at = fileOffset(importRva);; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR descriptor{};
        if (!ReadAt(bytes, at, descriptor) || descriptor.Name == 0) break;
        const size_t name = fileOffset(descriptor.Name);
        // A name offset outside the file stops the walk. c_str guarantees a terminator at the end
        // of the buffer, so a name that is cut off still ends.
        if (name >= bytes.size()) break;
        image.imports.emplace_back(bytes.c_str() + name);
    }
    return image;
}

TEST(Executable, Is64BitGuiImportingOnlySystemDlls)
{
    const PeImage image = ReadPeImage(QxdiagExePath());
    EXPECT_EQ(image.machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(image.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    ASSERT_FALSE(image.imports.empty());

    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    for (const std::string& dll : image.imports) {
        SCOPED_TRACE(dll);
        const std::string name = Lower(dll);
        // Substring checks on the lowered name catch any DLL of these runtimes, whatever its
        // version suffix.
        for (const char* runtime : {"libstdc++", "libgcc", "libwinpthread"}) {
            EXPECT_EQ(name.find(runtime), std::string::npos) << "the compiler's runtime must be linked in";
        }
        // Each import must exist in the system directory. Its lowered name finds the DLL only
        // because Windows file names are not case-sensitive.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(system) / name)) << "not a DLL of the system";
    }
}

}  // namespace
}  // namespace qx::e2e
