// Free space of the file system that holds a folder: the reading that the
// first-run installer and the backup and restore programs check before they
// write large amounts of data.
//
// The reading goes through one replaceable reader, so that tests can give any
// figure (a full disk, the exact limit) without filling a disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tmv::foundation {

// Answers the free bytes available to the user on the file system of the
// path, or nullopt when it cannot be read.
using FreeSpaceReader = std::function<std::optional<std::uintmax_t>(const std::filesystem::path&)>;

// Replaces the reader for this process (tests); an empty reader restores the
// system's (std::filesystem::space).
void setFreeSpaceReader(FreeSpaceReader reader);

// Free space of the file system that holds `folder` (or its nearest existing
// parent, so a folder not made yet can be asked about); 0 when it cannot be
// read.
std::uintmax_t freeSpaceOf(const std::filesystem::path& folder);

// The free space as the backup programs count it: in single precision, status
// "OK", or "NG" with 0 when the reading fails.
void SP_DriveFreeSpace(const std::filesystem::path& path, float& freeBytes, std::string& status);

} // namespace tmv::foundation
