#include "exchange/Backup.h"

#include "extraction/ExtractUtil.h"
#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "foundation/DiskSpace.h"
#include "foundation/FileUtil.h"
#include "foundation/SysStartUp.h"
#include "foundation/SystemFolderSwap.h"
#include "foundation/TextUtil.h"
#include "menus/UserSettings.h"
#include "platform/codec/Cp932.h"
#include "platform/db/CheckedOpen.h"
#include "platform/db/Database.h"
#include "platform/lzh/Lzh.h"
#include "platform/records/FileOps.h"
#include "platform/records/FixedRecord.h"
#include "platform/records/Permissions.h"
#include "platform/ui/Era.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tmv::exchange {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSettingsGroup = "Backup";
constexpr mode_t kSharedFolderMode = 02770;
constexpr mode_t kSharedFileMode = 0660;

// A folder path without its trailing separator.
fs::path plainFolder(const fs::path& folder) {
    fs::path p = fs::absolute(folder).lexically_normal();
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path())
        p = p.parent_path();
    return p;
}

// A fresh folder beside others, named prefix + six random characters.
std::optional<fs::path> makeTempFolder(const fs::path& parent, const std::string& prefix) {
    std::string made;
    if (records::createUniqueFolder(parent / (prefix + "XXXXXX"), made) != 0)
        return std::nullopt;
    return fs::path(made);
}

void removeTree(const fs::path& p) {
    records::removeTree(p);
}

bool isSqliteFile(const fs::path& file) {
    // A regular file only: never through a link, never waiting on a FIFO.
    const int fd = records::openRegular(file, O_RDONLY);
    if (fd < 0)
        return false;
    char head[16] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, "SQLite format 3", 16) == 0;
}

// The files SQLite keeps beside a database while it writes it.
bool isSqliteSidecar(const fs::path& file) {
    const std::string name = file.filename().string();
    for (std::string_view suffix : {"-journal", "-wal", "-shm"})
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

// The lock file beside a database ("<database>.lock"), which the programs
// that have the database open hold: no data of its own.
bool isDatabaseLock(const fs::path& file) {
    const std::string name = file.filename().string();
    constexpr std::string_view suffix = ".lock";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::error_code ec;
    return fs::is_regular_file(file.parent_path() / name.substr(0, name.size() - suffix.size()), ec);
}

// Copies a live database into `target` through SQLite's online backup: one
// step under a read lock, so the copy is the state of one committed moment.
// Waits (up to about 30 s) while a writer is committing.
std::string snapshotDatabase(const fs::path& source, const fs::path& target) {
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    std::string error;
    auto fail = [&](const std::string& what, const char* sqliteText) {
        // A file SQLite was refused (a link, a FIFO, a folder at a journal's
        // name) is named with its fault; else SQLite's own word.
        const std::string refused = db::takeOpenRefusal();
        error = what + ": " + source.string() + " (" + (!refused.empty() ? refused : sqliteText ? sqliteText : "") +
                ")";
    };
    // As every connection of the suite: never through a link, and SQLite's
    // own files (the journal beside a database of the shared tree) through
    // the suite's checked open.
    if (db::openBareConnection(source, SQLITE_OPEN_READWRITE, &src) != SQLITE_OK) {
        fail("データベースを開けません", src ? sqlite3_errmsg(src) : nullptr);
    } else if (db::openBareConnection(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &dst) != SQLITE_OK) {
        fail("データベースの写しを作れません", dst ? sqlite3_errmsg(dst) : nullptr);
    } else {
        sqlite3_busy_timeout(src, 5000);
        // The copy is a scratch file read once by the archiver: no journal,
        // no waiting for the disk.
        sqlite3_exec(dst, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
        sqlite3_backup* backup = sqlite3_backup_init(dst, "main", src, "main");
        if (!backup) {
            fail("データベースの写しを作れません", sqlite3_errmsg(dst));
        } else {
            int rc = SQLITE_OK;
            for (int attempt = 0; attempt < 300; ++attempt) {
                rc = sqlite3_backup_step(backup, -1);
                if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            sqlite3_backup_finish(backup);
            if (rc != SQLITE_DONE)
                fail("データベースの写しを作れません", sqlite3_errstr(rc));
        }
    }
    sqlite3_close(src);
    sqlite3_close(dst);
    return error;
}

// A descriptor closed at the end of a scope.
struct HeldFd {
    int fd = -1;
    explicit HeldFd(int f) : fd(f) {}
    ~HeldFd() {
        if (fd >= 0)
            ::close(fd);
    }
    HeldFd(const HeldFd&) = delete;
    HeldFd& operator=(const HeldFd&) = delete;
};

[[noreturn]] void failOn(const char* what, const fs::path& p, int error) {
    throw fs::filesystem_error(what, p, std::error_code(error, std::generic_category()));
}

// The names in the folder of the handle `dir` (without "." and "..").
std::vector<std::string> namesIn(int dir, const fs::path& shown) {
    const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    DIR* d = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!d) {
        const int error = errno;
        if (copy >= 0)
            ::close(copy);
        failOn("読み込めません", shown, error);
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
        errno = 0;
    }
    const int error = errno;
    ::closedir(d);
    if (error != 0)
        failOn("読み込めません", shown, error);
    return names;
}

// The mode set on the handle of each entry below the folder handle `dir`,
// opened from its folder without following a link: folders 02770, files
// 0660. Only a folder or a single-named file of this user is changed (a file
// hard-linked in from elsewhere keeps its mode); links, FIFOs and the like
// are left as they are and never waited on.
void applyModesUnder(int dir, const fs::path& shown) {
    const uid_t me = ::geteuid();
    for (const std::string& name : namesIn(dir, shown)) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            HeldFd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (sub.fd < 0)
                continue;
            if (::fstat(sub.fd, &st) == 0 && st.st_uid == me)
                ::fchmod(sub.fd, kSharedFolderMode);
            applyModesUnder(sub.fd, shown / name);
        } else if (S_ISREG(st.st_mode)) {
            HeldFd file(records::openRegularUnder(dir, name, O_RDONLY));
            if (file.fd >= 0 && ::fstat(file.fd, &st) == 0 && st.st_uid == me && st.st_nlink == 1)
                ::fchmod(file.fd, kSharedFileMode);
        }
    }
}

// Folders 2770 and files 0660 below (and including) the root.
void applySharedModes(const fs::path& root) {
    HeldFd dir(records::openFolder(root));
    if (dir.fd < 0)
        failOn("開けません", root, errno);
    struct stat st {};
    if (::fstat(dir.fd, &st) == 0 && st.st_uid == ::geteuid())
        ::fchmod(dir.fd, kSharedFolderMode);
    applyModesUnder(dir.fd, root);
}

// Everything written to the file system of `p` reaches the disk before the
// swap makes it live.
void syncFileSystem(const fs::path& p) {
    const int fd = records::openFolder(p);
    if (fd < 0)
        throw fs::filesystem_error("開けません", p, std::error_code(errno, std::generic_category()));
    const int rc = ::syncfs(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        throw fs::filesystem_error("書き込めません", p, std::error_code(err, std::generic_category()));
}

bool isClearedFolder(const std::string& name) {
    return std::find(std::begin(kRestoreClearedFolders), std::end(kRestoreClearedFolders), name) !=
           std::end(kRestoreClearedFolders);
}

// True for the entry names a backup of the system folder holds.
bool insideSystemFolder(const std::string& path) {
    return path == "TMV_SVR" || path == "TMV_SVR/TMV_SYS" || path.rfind("TMV_SVR/TMV_SYS/", 0) == 0;
}

// Completes the staged tree with what the restore keeps of the live one:
// every file the archive does not hold, except the files directly in the
// cleared data folders. Files are hard-linked (copied when a link cannot be
// made), links carried as links. Both trees are walked on handles, never
// through a link another user planted in the live tree; a file that is to be
// copied must be a regular file (a link or FIFO swapped in meanwhile fails
// the restore by name instead of being read). Throws filesystem_error.
void carryUnder(int liveDir, int stagedDir, const fs::path& live, const fs::path& rel) {
    for (const std::string& name : namesIn(liveDir, live / rel)) {
        const fs::path childRel = rel / name;
        const fs::path shown = live / childRel;
        struct stat st {}, there {};
        if (::fstatat(liveDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            failOn("読み込めません", shown, errno);
        const bool thereExists = ::fstatat(stagedDir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
        const bool inCleared = rel.has_filename() && std::distance(rel.begin(), rel.end()) == 1 &&
                               isClearedFolder(rel.begin()->string());
        if (S_ISDIR(st.st_mode)) {
            if (thereExists && !S_ISDIR(there.st_mode))
                continue; // the archive holds a file of that name
            HeldFd sub(::openat(liveDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (sub.fd < 0)
                failOn("読み込めません", shown, errno);
            HeldFd made(records::makeFolderUnder(stagedDir, name));
            if (made.fd < 0)
                failOn("作成できません", shown, errno);
            carryUnder(sub.fd, made.fd, live, childRel);
            continue;
        }
        if (inCleared || thereExists)
            continue;
        if (isSqliteSidecar(name)) {
            // A journal belongs to its database; never put it beside another one.
            const std::string db = name.substr(0, name.rfind('-'));
            if (::fstatat(stagedDir, db.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
        }
        if (S_ISLNK(st.st_mode)) {
            std::vector<char> target(4096);
            const ssize_t n = ::readlinkat(liveDir, name.c_str(), target.data(), target.size() - 1);
            if (n < 0)
                failOn("読み込めません", shown, errno);
            target[static_cast<std::size_t>(n)] = '\0';
            if (::symlinkat(target.data(), stagedDir, name.c_str()) != 0)
                failOn("作成できません", shown, errno);
            continue;
        }
        if (::linkat(liveDir, name.c_str(), stagedDir, name.c_str(), 0) == 0)
            continue;
        HeldFd in(records::openRegularUnder(liveDir, name, O_RDONLY));
        if (in.fd < 0)
            failOn("読み込めません", shown, errno);
        HeldFd out(records::openOrCreateAt(stagedDir, name, O_WRONLY | O_TRUNC));
        if (out.fd < 0)
            failOn("作成できません", shown, errno);
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failOn("読み込めません", shown, errno);
            if (n == 0)
                break;
            if (!records::writeAll(out.fd, std::string_view(buffer.data(), static_cast<std::size_t>(n))))
                failOn("書き込めません", shown, errno);
        }
    }
}

void carryOver(const fs::path& live, const fs::path& staged) {
    std::string unused;
    HeldFd liveDir(records::openFolderOf(live / "x", unused)); // the system folder as its path leads
    if (liveDir.fd < 0)
        failOn("読み込めません", live, errno);
    HeldFd stagedDir(records::openOrMakeFolders(staged));
    if (stagedDir.fd < 0)
        failOn("作成できません", staged, errno);
    carryUnder(liveDir.fd, stagedDir.fd, live, fs::path());
}

// Record 1 of the settings file put back into `target` (a new file, so that
// a hard link to the live file is never written through).
void putSettingsRecord(const fs::path& target, const std::string& record) {
    std::string content;
    if (auto old = records::readWholeFile(target))
        content = *old;
    if (content.size() < record.size())
        content.resize(record.size(), ' ');
    content.replace(0, record.size(), record);
    records::replaceFileAtomically(target, content);
}

} // namespace

// ---- the chosen base folder -------------------------------------------------------

fs::path loadBaseFolder(std::string_view code) {
    std::error_code ec;
    if (const auto stored = menus::UserSettings::value(kSettingsGroup, code)) {
        const fs::path p(*stored);
        if (!stored->empty() && p.is_absolute() && fs::is_directory(p, ec))
            return p;
    }
    return foundation::homeFolder();
}

bool saveBaseFolder(std::string_view code, const fs::path& localDir, const fs::path& base) {
    bool ok = menus::UserSettings::setValue(kSettingsGroup, code, base.string());
    try {
        records::FixedRecord rec(kDriveRecLength);
        const fs::path file = localDir / (std::string(code) + ".PRM");
        records::readRecord(file, 1, rec);
        rec.setText(0, 1, " ");
        records::writeRecord(file, 1, rec);
    } catch (const std::exception&) {
        ok = false;
    }
    return ok;
}

fs::path backupFolder(const fs::path& base) {
    return plainFolder(base) / kBackupFolderName / "";
}

// ---- free space -------------------------------------------------------------------

FreeSpaceCheck checkBackupFreeSpace(const fs::path& base) {
    float freeBytes = 0;
    std::string status;
    foundation::SP_DriveFreeSpace(base, freeBytes, status);
    const float mb = freeBytes / 1'000'000.0f;
    FreeSpaceCheck check;
    check.ok = mb > 100.0f;
    if (!check.ok)
        check.message = "そのドライブの空き要領は\n" +
                        foundation::plainTrim(foundation::SP_FormatRight(static_cast<double>(mb), "###,##0")) +
                        " MB　です\n少なくとも１００ＭＢ以上の空きがあるドライブを指定してください\n";
    return check;
}

// ---- archive names ----------------------------------------------------------------

std::string memoProblem(std::string_view memo) {
    if (memo.find('/') != std::string_view::npos)
        return "メモに「/」は使えません";
    for (std::size_t i = 0; i < memo.size(); ++i) {
        const auto c = static_cast<unsigned char>(memo[i]);
        const bool c1 = c == 0xC2 && i + 1 < memo.size() && static_cast<unsigned char>(memo[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(memo[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1)
            return "メモに制御文字は使えません";
    }
    if (!codec::representable(memo))
        return "メモに使えない文字があります: " + codec::firstUnrepresentable(memo);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < memo.size(); i += std::max<std::size_t>(1, codec::utf8CharLength(memo, i)))
        ++chars;
    if (chars > kMemoMaxChars)
        return "「メモ」に入力できるのは" + std::to_string(kMemoMaxChars) + "文字までです（入力は" +
               std::to_string(chars) + "文字）。\n短くしてください。";
    return {};
}

std::string archiveMemoPart(std::string_view memo) {
    std::string out;
    for (std::size_t i = 0; i < memo.size();) {
        const std::size_t len = std::max<std::size_t>(1, codec::utf8CharLength(memo, i));
        const std::string_view ch = memo.substr(i, len);
        std::string piece = ch == " " ? "_" : ch == "　" ? "＿" : std::string(ch);
        const std::size_t room = kMaxFileNameBytes - kArchivePrefix.size() - 14 - 4;
        if (out.size() + piece.size() > room)
            break;
        out += piece;
        i += len;
    }
    return out;
}

std::string archiveName(std::string_view stamp, std::string_view memo) {
    return std::string(kArchivePrefix) + std::string(stamp) + archiveMemoPart(memo) + ".LZH";
}

std::string archiveDisplayLine(std::string_view name) {
    auto part = [&](std::size_t from, std::size_t len) {
        return from < name.size() ? std::string(name.substr(from, len)) : std::string();
    };
    const std::string date = part(5, 8);
    const int ymd = std::atoi(date.c_str());
    std::string dateText;
    if (const auto era = ui::toEraDate(ymd); era && era->era) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d", era->year);
        dateText = std::string(era->era->name) + buf + "年" + part(9, 2) + "月" + part(11, 2) + "日";
    } else {
        dateText = part(5, 4) + "年" + part(9, 2) + "月" + part(11, 2) + "日";
    }
    const std::string timeText = part(13, 2) + "時" + part(15, 2) + "分" + part(17, 2) + "秒";
    std::string memo;
    if (name.size() >= 19 && name.size() - 19 >= 5)
        memo = std::string(name.substr(19, name.size() - 19 - 4));
    return codec::toWide(dateText + "　" + timeText + " " + memo);
}

ArchiveList listBackupArchives(const fs::path& folder, std::string_view prefix, int keep) {
    ArchiveList list;
    std::vector<std::string> names =
        foundation::SP_ListFiles((plainFolder(folder) / (std::string(prefix) + "*.LZH")).string());
    std::sort(names.begin(), names.end(), std::greater<>());
    if (keep > 0 && names.size() > static_cast<std::size_t>(keep)) {
        for (std::size_t i = keep; i < names.size(); ++i) {
            records::removeFile(plainFolder(folder) / names[i]);
        }
        names.resize(keep);
    }
    for (const auto& n : names) {
        list.paths.push_back(plainFolder(folder) / n);
        list.lines.push_back(archiveDisplayLine(n));
    }
    return list;
}

// ---- backup -------------------------------------------------------------------------

std::string currentStamp() {
    return extraction::util::localTimestamp();
}

BackupOutcome makeBackup(const fs::path& systemDir, const fs::path& base, std::string_view memo,
                         std::string_view stamp) {
    BackupOutcome out;
    auto failed = [&](const std::string& why) {
        out.ok = false;
        out.message = "バックアップできませんでした。\n" + why;
        return out;
    };
    if (const std::string problem = memoProblem(memo); !problem.empty())
        return failed(problem);
    const fs::path sys = plainFolder(systemDir);
    std::error_code ec;
    if (!fs::is_directory(sys, ec))
        return failed("システムフォルダがありません: " + sys.string());

    const fs::path folder = plainFolder(backupFolder(base));
    if (const fs::path rel = folder.lexically_relative(sys); !rel.empty() && *rel.begin() != "..")
        return failed("バックアップはシステムフォルダの外に保存してください: " + folder.string());
    // Made (or an existing one of ours moded) on its handle: a link, a file or
    // anything but a folder in its place is refused by name, so the archive
    // never goes through a link into someone's private folder and nothing of
    // theirs is moded.
    try {
        records::makeSharedFolder(folder);
    } catch (const fs::filesystem_error& e) {
        return failed("バックアップフォルダを作れません: " + records::fileErrorText(folder, e.code().value()));
    }
    out.archive = folder / archiveName(stamp, memo);

    // Snapshots of the databases in a private folder of this user.
    const fs::path tempRoot = foundation::privateTempFolder();
    if (tempRoot.empty())
        return failed("作業用フォルダを作れません");
    const auto snapDir = makeTempFolder(tempRoot, "backup-");
    if (!snapDir)
        return failed("作業用フォルダを作れません: " + tempRoot.string());
    struct Cleanup {
        fs::path p;
        ~Cleanup() { removeTree(p); }
    } cleanup{*snapDir};

    lzh::ArchiveOptions options;
    options.skip = [](const fs::path& p) {
        return isSqliteSidecar(p) || isDatabaseLock(p) || foundation::isLockHolderRecord(p);
    };
    int n = 0;
    for (fs::recursive_directory_iterator it(sys, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec) || isSqliteSidecar(it->path()) ||
            !isSqliteFile(it->path()))
            continue;
        const fs::path snap = *snapDir / (std::to_string(++n) + ".db");
        if (const std::string err = snapshotDatabase(it->path(), snap); !err.empty())
            return failed(err);
        options.contentFrom[fs::absolute(it->path()).lexically_normal()] = snap;
    }
    if (ec)
        return failed("システムフォルダを読めません: " + sys.string() + " (" + records::systemMessage(ec.value()) + ")");

    const lzh::Result r = lzh::archive({sys}, sys.parent_path().parent_path(), out.archive, options);
    if (!r.ok())
        return failed(r.message());
    out.ok = true;
    out.message = "バックアップが終了しました。\n" + out.archive.string();
    return out;
}

// ---- restore ------------------------------------------------------------------------

void discardRestoreLeftovers(const fs::path& systemDir) {
    const fs::path sys = plainFolder(systemDir);
    std::error_code ec;
    // Without the system folder an old tree may be the only copy of the
    // data: the start-up of the next program puts it back.
    if (!fs::is_directory(sys, ec))
        return;
    const std::string oldPrefix = foundation::oldTreePrefix(sys);
    const std::string stagePrefix = foundation::stagingPrefix(sys);
    for (fs::directory_iterator it(sys.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n.rfind(oldPrefix, 0) == 0 || n.rfind(stagePrefix, 0) == 0)
            removeTree(it->path());
    }
}

namespace {

// A file of the archive that is a database: named *.MDB, or with SQLite's
// header.
bool looksLikeDatabase(const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
    return ext == ".MDB" || isSqliteFile(file);
}

// Why a database of the staged tree cannot be put in place ("" when it can):
// not an SQLite file, damaged, or (the master) of a schema newer than this
// build reads.
std::string databaseProblem(const fs::path& file, bool master) {
    if (!isSqliteFile(file))
        return "データベースではありません";
    try {
        db::Database database = db::Database::open(file, db::Database::Mode::ReadOnly);
        // Every page and every b-tree's structure, in one pass over the file
        // (not whether each index holds exactly its table's rows: that check
        // sorts every index and costs several times the pass itself, and a
        // wrong index is mended by REINDEX, with no row lost).
        auto check = database.prepare("PRAGMA quick_check");
        if (!check.step() || check.text(0) != "ok")
            return "データベースが壊れています";
        if (master) {
            const auto version = database.scalar("PRAGMA user_version");
            const std::int64_t v = version ? std::get<std::int64_t>(*version) : 0;
            if (v < 0 || v > extraction::kMasterSchemaVersion)
                return "このプログラムより新しい版のデータベースです（版 " + std::to_string(v) + "）";
        }
    } catch (const db::DbError& e) {
        return e.what();
    }
    return {};
}

// The databases the archive brought into the staged tree; the master
// database must be among them.
struct StagedDatabases {
    std::string problem; // "" when the master is there and the tree was read
    fs::path master;
    std::vector<fs::path> files;
};
StagedDatabases findStagedDatabases(const fs::path& staged) {
    StagedDatabases found;
    found.master = staged / "DATA" / "TMV_MST.MDB";
    std::error_code ec;
    if (!fs::is_regular_file(found.master, ec)) {
        found.problem = "バックアップファイルにマスタデータベース（DATA/TMV_MST.MDB）がありません。";
        return found;
    }
    for (fs::recursive_directory_iterator it(staged, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec) && looksLikeDatabase(it->path()))
            found.files.push_back(it->path());
    if (ec)
        found.problem = "展開したデータを読めません (" + records::systemMessage(ec.value()) + ")";
    return found;
}

// Checks each of them; "" when all can be used.
std::string stagedDatabasesProblem(const StagedDatabases& found, const fs::path& staged) {
    for (const fs::path& file : found.files) {
        const std::string problem = databaseProblem(file, file == found.master);
        if (!problem.empty())
            return "バックアップファイルのデータベースを使えません。\n" +
                   file.lexically_relative(staged).generic_string() + "：" + problem;
    }
    return {};
}

// The rename reaches the disk.
void syncFolder(const fs::path& folder) {
    const int fd = records::openFolder(folder);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

enum class SwapResult { Exchanged, Renamed, Failed };

// Puts the staged tree in place of the live one. Where the file system can,
// the two folders are exchanged in one step (the old tree then lies where
// the staged one was); else the live folder is renamed to `old` first, then
// the staged tree into its place (the start-up puts `old` back should the
// program be killed in between).
SwapResult swapFolders(const fs::path& live, const fs::path& staged, const fs::path& old, int& error) {
    bool exchange = true;
    int pauseSeconds = 0;
#if TMV_TEST_HOOKS
    // Tests take the road of a file system that cannot exchange folders
    // ("renames"), and may hold the program between the two renames
    // ("renames-pause") to kill it there.
    if (const char* road = std::getenv("TMV_TEST_RESTORE_SWAP")) {
        exchange = std::string_view(road) != "renames" && std::string_view(road) != "renames-pause";
        pauseSeconds = std::string_view(road) == "renames-pause" ? 30 : 0;
    }
#endif
    // Every folder on the way walked by handle; the renames under them.
    std::string liveName, stagedName, oldName;
    const records::Folder liveDir = records::Folder::of(live, liveName);
    const records::Folder stagedDir = records::Folder::of(staged, stagedName);
    const records::Folder oldDir = records::Folder::of(old, oldName);
    if (!liveDir.ok() || !stagedDir.ok() || !oldDir.ok()) {
        error = errno ? errno : EIO;
        return SwapResult::Failed;
    }
    if (exchange) {
        if (::renameat2(stagedDir.fd(), stagedName.c_str(), liveDir.fd(), liveName.c_str(), RENAME_EXCHANGE) == 0)
            return SwapResult::Exchanged;
        error = errno;
        if (error != EINVAL && error != ENOSYS && error != ENOTSUP && error != EOPNOTSUPP)
            return SwapResult::Failed;
    }
    if (::renameat(liveDir.fd(), liveName.c_str(), oldDir.fd(), oldName.c_str()) != 0) {
        error = errno;
        return SwapResult::Failed;
    }
    if (pauseSeconds > 0)
        std::this_thread::sleep_for(std::chrono::seconds(pauseSeconds));
    if (::renameat(stagedDir.fd(), stagedName.c_str(), liveDir.fd(), liveName.c_str()) != 0) {
        error = errno;
        ::renameat(oldDir.fd(), oldName.c_str(), liveDir.fd(), liveName.c_str());
        return SwapResult::Failed;
    }
    return SwapResult::Renamed;
}

} // namespace

RestoreOutcome restoreArchive(const RestoreRequest& request) {
    RestoreOutcome out;
    auto result = [&](RestoreStatus s, std::string message) {
        out.status = s;
        out.message = std::move(message);
        return out;
    };
    const fs::path sys = plainFolder(request.systemDir);
    const std::string kept = "\nデータは元のままです。";

    // 1. Nobody may use the data: no program of this PC (the work database
    // lock), no user or PC on the system folder (the master database lock,
    // held until the folders are swapped).
    auto lock = foundation::WorkDbLock::tryExclusive(request.workDb);
    if (!lock)
        return result(RestoreStatus::Refused, std::string(kInUseMessage) + "\n復元は行いませんでした。");
    const fs::path masterPath = sys / "DATA" / "TMV_MST.MDB";
    auto masterLock = foundation::MasterDbLock::tryExclusive(masterPath);
    if (!masterLock) {
        if (const std::string damaged = foundation::lockFileProblem(masterPath); !damaged.empty())
            return result(RestoreStatus::Refused, damaged + kept);
        std::error_code lockEc;
        if (!fs::exists(fs::symlink_status(foundation::MasterDbLock::lockFileFor(masterPath), lockEc)))
            return result(RestoreStatus::Refused,
                          "データのフォルダにロックファイルを作成できないため復元できません。\n" +
                              masterPath.parent_path().string() + kept);
        // Who holds the master, as each holder recorded it beside the lock.
        std::string who;
        for (const std::string& holder : foundation::lockHolders(masterPath)) {
            const auto space = holder.find(' ');
            who += "\n　ＰＣ「" + holder.substr(0, space) + "」 ユーザー「" +
                   (space == std::string::npos ? std::string() : holder.substr(space + 1)) + "」";
        }
        return result(RestoreStatus::Refused,
                      std::string(kOthersWorkingMessage) + (who.empty() ? "" : "\n使用中:" + who) + kept);
    }

    // 2. Only the system folder in the archive (read from its headers; the
    // data itself is checked while it is extracted into the staging folder,
    // before anything live is touched).
    const lzh::Listing listing = lzh::list(request.archive);
    if (!listing.result.ok())
        return result(RestoreStatus::Refused,
                      "バックアップファイルが壊れているため復元できません。\n" + listing.result.message() + kept);
    bool hasSystem = false;
    for (const auto& e : listing.entries) {
        if (!insideSystemFolder(e.path))
            return result(RestoreStatus::Refused,
                          "バックアップファイルにシステムフォルダ以外のファイルが含まれているため復元できません。\n" +
                              e.path + kept);
        hasSystem = hasSystem || e.path.rfind("TMV_SVR/TMV_SYS/", 0) == 0;
    }
    if (!hasSystem)
        return result(RestoreStatus::Refused, "バックアップファイルにデータがありません。" + kept);

    // A program outside the suite (without the lock) that writes the master:
    // wait for it to finish, then keep it out until the folders are swapped.
    std::optional<db::Database> master;
    std::error_code ec;
    if (fs::exists(masterPath, ec)) {
        try {
            master = db::Database::open(masterPath);
            master->setBusyTimeout(5000);
            master->exec("BEGIN EXCLUSIVE");
        } catch (const db::DbError& e) {
            const std::string why =
                e.busy() ? std::string(kOthersWorkingMessage)
                         : "マスタデータベースを開けないため復元できません。\n" + std::string(e.what());
            return result(RestoreStatus::Refused, why + kept);
        }
    }

    // Folders an interrupted earlier restore left beside the system folder.
    discardRestoreLeftovers(sys);

    // 3. Extract into a staging folder on the system folder's file system:
    // the data is checked while it is written (one decoding), the files are
    // synced once below.
    const auto staging = makeTempFolder(sys.parent_path(), foundation::stagingPrefix(sys));
    if (!staging)
        return result(RestoreStatus::Failed, "作業用フォルダを作れません: " + sys.parent_path().string() +
                                                 " (" + records::systemMessage(errno) + ")" + kept);
    struct Cleanup {
        fs::path p;
        ~Cleanup() {
            if (!p.empty())
                removeTree(p);
        }
    } cleanup{*staging};
    lzh::ExtractOptions extractOptions;
    extractOptions.checkFirst = false; // the staging folder is thrown away on failure
    extractOptions.durable = false;    // one sync below instead of one per file
    if (const lzh::Result x = lzh::extract(request.archive, *staging, extractOptions); !x.ok())
        return result(x.error() == lzh::ErrorKind::Damaged ? RestoreStatus::Refused : RestoreStatus::Failed,
                      (x.error() == lzh::ErrorKind::Damaged ? "バックアップファイルが壊れているため復元できません。\n"
                                                            : "バックアップファイルを展開できませんでした。\n") +
                          x.message() + kept);
    const fs::path staged = *staging / "TMV_SVR" / "TMV_SYS";

    // Every database the archive holds must open and be whole. Each is read
    // whole by its check, which runs while the tree is completed and synced.
    const StagedDatabases found = findStagedDatabases(staged);
    if (!found.problem.empty())
        return result(RestoreStatus::Refused, found.problem + kept);
    std::future<std::string> checking =
        std::async(std::launch::async, [&found, &staged] { return stagedDatabasesProblem(found, staged); });

    // 4. Complete the new tree.
    try {
        carryOver(sys, staged);
        const fs::path rel = plainFolder(request.settingsFile).lexically_relative(sys);
        const bool settingsInside = !rel.empty() && *rel.begin() != "..";
        if (settingsInside)
            putSettingsRecord(staged / rel, request.settingsRecord);
        applySharedModes(staged);
        syncFileSystem(staged);
    } catch (const std::exception& e) {
        checking.wait();
        return result(RestoreStatus::Failed, std::string("データを準備できませんでした。\n") + e.what() + kept);
    }
    std::string problem;
    try {
        problem = checking.get();
    } catch (const std::exception& e) {
        problem = std::string("展開したデータベースを確かめられません。\n") + e.what();
    }
    if (!problem.empty())
        return result(RestoreStatus::Refused, problem + kept);

    // 5. Swap.
    const auto old = makeTempFolder(sys.parent_path(), foundation::oldTreePrefix(sys));
    if (!old)
        return result(RestoreStatus::Failed,
                      "作業用フォルダを作れません (" + records::systemMessage(errno) + ")" + kept);
    int swapError = 0;
    const SwapResult swapped = swapFolders(sys, staged, *old, swapError);
    if (swapped == SwapResult::Failed) {
        removeTree(*old);
        return result(RestoreStatus::Failed,
                      "データを入れ替えられませんでした (" + records::systemMessage(swapError) + ")" + kept);
    }
    syncFolder(sys.parent_path());
    if (master) {
        try {
            master->exec("ROLLBACK");
        } catch (const std::exception&) {
        }
        master.reset();
    }
    masterLock.reset();
    // Removing the old tree (freeing the old databases) is left to the
    // caller, which may do it while the user reads the outcome.
    if (swapped == SwapResult::Exchanged) {
        records::removeEmptyFolder(*old);
        out.leftover = staged; // the old tree, inside the staging folder
        cleanup.p.clear();
    } else {
        out.leftover = *old;
    }

    // A settings file outside the system folder is put back in place.
    const fs::path rel = plainFolder(request.settingsFile).lexically_relative(sys);
    if (rel.empty() || *rel.begin() == "..") {
        try {
            putSettingsRecord(request.settingsFile, request.settingsRecord);
        } catch (const std::exception& e) {
            return result(RestoreStatus::Done, std::string(kRestoreDoneMessage) +
                                                   "\n（設定ファイルを書き戻せませんでした: " + e.what() + "）");
        }
    }
    return result(RestoreStatus::Done, std::string(kRestoreDoneMessage));
}

} // namespace tmv::exchange
