/*
 * Repairs a folder swap that stopped halfway: it climbs from the absent settings folder to the
 * highest absent folder above it, lists the old trees beside that one, and renames the newest
 * back. The prefix helpers form the names that the search compares against. Each test that fails
 * ends with false and leaves the disk as it was, and the rename happens only after the tree's lock
 * was obtained or its lock file was not found.
 */
#include "foundation/SystemFolderSwap.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include "foundation/Databases.h"
#include "foundation/SysStartUp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tmv::foundation {
namespace fs = std::filesystem;

namespace {

// "/srv/tmv/" becomes "/srv/tmv". With the slash left on, filename() would be empty and markedName
// would lose the folder's name.
fs::path withoutTrailingSlash(const fs::path& folder) {
    fs::path p = folder.lexically_normal();
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path())
        p = p.parent_path();
    return p;
}

std::string markedName(const fs::path& systemDir, const char* mark) {
    return "." + withoutTrailingSlash(systemDir).filename().string() + mark;
}

// The old trees beside `missing` that hold the settings file, newest first
// (by the time they were renamed).
std::vector<fs::path> oldTrees(const fs::path& missing, const fs::path& settingsRel) {
    const std::string prefix = oldTreePrefix(missing);
    std::vector<std::pair<struct timespec, fs::path>> found;
    std::error_code ec;
    records::Folder parent = records::Folder::open(missing.parent_path());
    for (fs::directory_iterator it(missing.parent_path(), ec), end; parent.ok() && !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Exactly six characters must follow the prefix: for "tmv" the prefix ".tmv.old-" has 9,
        // so only names of 15 pass.
        if (name.rfind(prefix, 0) != 0 || name.size() != prefix.size() + 6)
            continue;
        struct stat st {};
        if (::fstatat(parent.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // The settings file of that tree, walked by handle: a regular file.
        const int settings = records::openRegular(it->path() / settingsRel, O_RDONLY);
        if (settings < 0)
            continue;
        ::close(settings);
        // The change time is used because a folder's modification time follows its entries, not
        // its own renaming.
        found.emplace_back(st.st_ctim, it->path());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec > b.first.tv_sec
                                                : a.first.tv_nsec > b.first.tv_nsec;
    });
    std::vector<fs::path> trees;
    for (auto& f : found)
        trees.push_back(std::move(f.second));
    return trees;
}

} // namespace

std::string oldTreePrefix(const fs::path& systemDir) {
    return markedName(systemDir, ".old-");
}

std::string stagingPrefix(const fs::path& systemDir) {
    return markedName(systemDir, ".restore-");
}

bool putBackInterruptedSwap(const fs::path& settingsFolder, std::string_view settingsFileName) {
    const fs::path folder = withoutTrailingSlash(settingsFolder);
    if (!folder.is_absolute())
        return false;
    std::error_code ec;
    // An error counts like an existing folder: nothing is moved unless the folder is known to be
    // absent.
    if (fs::exists(folder, ec) || ec)
        return false;
    // The highest missing folder on the way: the one the restore renamed.
    fs::path missing = folder;
    // With "/srv/tmv/INI" wanted and only "/srv" present, this stops at "/srv/tmv", and the
    // settings file is then sought under "INI/" in each old tree.
    while (missing.has_parent_path() && missing.parent_path() != missing &&
           !fs::exists(missing.parent_path(), ec)) {
        if (ec)
            return false;
        missing = missing.parent_path();
    }
    if (missing.parent_path() == missing || !fs::is_directory(missing.parent_path(), ec))
        return false;
    const fs::path settingsRel = folder.lexically_relative(missing) / std::string(settingsFileName);

    // A restore that is still running holds the master database lock of the
    // tree it renamed until its swap is complete: wait a moment for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        if (fs::exists(missing, ec))
            return false; // the swap finished meanwhile
        const std::vector<fs::path> trees = oldTrees(missing, settingsRel);
        if (trees.empty())
            return false;
        const fs::path& tree = trees.front();
        // The "/" is added because buildDataPaths only concatenates.
        const fs::path master = buildDataPaths("", tree.string() + "/").MasterDbPath;
        auto lock = MasterDbLock::tryExclusive(master);
        // Without a lock file there is no holder to wait for. A lock obtained here stays in scope
        // through the second existence test, which catches a swap completed since the first, and
        // through the rename.
        if (lock || !fs::exists(MasterDbLock::lockFileFor(master), ec)) {
            if (fs::exists(missing, ec))
                return false;
            return records::renameFile(tree, missing) == 0;
        }
        // Tries repeat every 50 ms, roughly 60 times, before giving up.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace tmv::foundation
