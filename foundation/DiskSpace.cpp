/*
 * Reads a file system's free space through one replaceable reader slot shared by the whole
 * process. Both the whole-number and the float form go through readFree, which climbs to an
 * existing folder and then asks the set reader or, with the slot empty, the system.
 */
#include "foundation/DiskSpace.h"

#include <system_error>

namespace tmv::foundation {
namespace fs = std::filesystem;

namespace {

std::optional<std::uintmax_t> systemReader(const fs::path& path) {
    std::error_code ec;
    const fs::space_info info = fs::space(path, ec);
    // The library reports a figure it could not determine as the largest uintmax_t; passed on, it
    // would look like an endless disk.
    if (ec || info.available == static_cast<std::uintmax_t>(-1))
        return std::nullopt;
    return info.available;
}

FreeSpaceReader& reader() {
    static FreeSpaceReader current;
    return current;
}

std::optional<std::uintmax_t> readFree(const fs::path& folder) {
    std::error_code ec;
    fs::path p = folder.empty() ? fs::path(".") : folder;
    // With "/data" present, "/data/new/sub" climbs to "/data"; the root is its own parent, which
    // ends the loop.
    while (!fs::exists(p, ec) && p.has_parent_path() && p.parent_path() != p)
        p = p.parent_path();
    return reader() ? reader()(p) : systemReader(p);
}

} // namespace

void setFreeSpaceReader(FreeSpaceReader r) {
    reader() = std::move(r);
}

std::uintmax_t freeSpaceOf(const fs::path& folder) {
    return readFree(folder).value_or(0);
}

void SP_DriveFreeSpace(const fs::path& path, float& freeBytes, std::string& status) {
    const auto free = readFree(path);
    freeBytes = free ? static_cast<float>(*free) : 0.0f;
    status = free ? "OK" : "NG";
}

} // namespace tmv::foundation
