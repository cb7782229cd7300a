// Backup and restore of the system folder: what the backup program TMVR010
// and the restore program TMVR100 share (the chosen base folder, the backup
// folder, the archive names and list, the free-space rule), the backup run and
// the restore run. Plain C++ without a screen; the forms only call these.
//
// The chosen base folder. The user chooses a base folder (by default the home
// folder); the archives go to `<base>/TMV_BACKUP/`. Each program's drive record
// (record 1 of LOCAL/TMVR010.PRM or LOCAL/TMVR100.PRM, length 2560) keeps its
// one-byte layout, but one byte cannot name a folder: the folder itself is
// remembered in the per-user settings file (group "Backup", key = program
// code), and the record's byte is written blank.
//
// Archive names: "BATMV" + "YYYYMMDDHHMMSS" + memo + ".LZH", where the memo's
// full-width blanks become "＿" and its half-width blanks "_". The entries are
// named "TMV_SVR/TMV_SYS/..." (paths from the system folder's base).
//
// Costs: the backup reads every file of the system folder once and writes one
// archive; each SQLite database is first copied page by page into a private
// snapshot (SQLite's online backup), so the archive holds a consistent
// database even while another program writes it. The restore decodes the
// archive once into a staging folder beside the system folder (checking it
// as it goes), checks every database it brought (quick_check reads each
// whole once: pages and b-trees, not index against table), syncs the staged tree once and swaps the folders in one step where
// the file system can (else by two renames, which the start-up of any
// program repairs when they were cut short); files that the archive does not
// replace are carried over as hard links, not copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::exchange {

inline constexpr std::string_view kArchivePrefix = "BATMV";
inline constexpr std::string_view kBackupFolderName = "TMV_BACKUP";
inline constexpr int kKeepArchives = 10;
inline constexpr std::size_t kDriveRecLength = 2560;
// More than this many bytes must be free on the chosen folder's file system.
inline constexpr double kRequiredFreeBytes = 100'000'000.0;
// The longest file name the file systems take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// ---- the chosen base folder ----------------------------------------------------

// The folder remembered for the program ("TMVR010" or "TMVR100"), when it
// still is a folder; else the home folder.
std::filesystem::path loadBaseFolder(std::string_view code);
// Remembers the folder in the per-user settings and writes the program's
// drive record (its one byte blank) in the local folder. False when either
// cannot be written.
bool saveBaseFolder(std::string_view code, const std::filesystem::path& localDir,
                    const std::filesystem::path& base);
// `<base>/TMV_BACKUP/`
std::filesystem::path backupFolder(const std::filesystem::path& base);

// ---- free space -------------------------------------------------------------------

struct FreeSpaceCheck {
    bool ok = false;
    std::string message; // for the user when !ok
};
// More than 100 MB (1 MB = 1,000,000 bytes, counted in single precision) free
// on the file system of the folder; an unreadable figure counts as 0.
FreeSpaceCheck checkBackupFreeSpace(const std::filesystem::path& base);

// ---- archive names ------------------------------------------------------------------

// The memo's length in characters (its entry field's).
inline constexpr std::size_t kMemoMaxChars = 60;
// Why the memo cannot be part of a file name ("" when it can): a "/", a
// control character, a character that code page 932 cannot hold, or more
// than kMemoMaxChars characters (told, never cut into a shorter memo).
std::string memoProblem(std::string_view memo);
// The memo as the archive name holds it: blanks replaced, then cut (never
// inside a character) so that the whole name stays within 255 bytes.
std::string archiveMemoPart(std::string_view memo);
// "BATMV" + stamp + memo part + ".LZH"
std::string archiveName(std::string_view stamp, std::string_view memo);
// The list line of an archive name: era date "gggee年mm月dd日", a full-width
// blank, "hh時mm分ss秒", a blank and the memo, all in full-width characters.
std::string archiveDisplayLine(std::string_view name);

struct ArchiveList {
    std::vector<std::filesystem::path> paths; // newest first
    std::vector<std::string> lines;           // the list lines, same order
};
// Reads the archives of the folder (at most 900 names beginning with the
// prefix and ending in ".LZH"), newest first; when there are more than
// `keep` (> 0), deletes the oldest beyond them. A missing folder lists none.
ArchiveList listBackupArchives(const std::filesystem::path& folder, std::string_view prefix, int keep);

// ---- backup -------------------------------------------------------------------------

struct BackupOutcome {
    bool ok = false;
    std::filesystem::path archive; // the archive written
    std::string message;           // for the user: the archive's name, or what failed
};
// Packs the system folder into `<base>/TMV_BACKUP/BATMV<stamp><memo>.LZH`
// (the folder is made when missing). SQLite databases are archived as
// snapshots; rollback journals and other files SQLite keeps beside a database
// are left out. The archive replaces nothing until it is complete. Archives
// and the backup folder get the system folder's permissions (folder 2770,
// files 0660).
BackupOutcome makeBackup(const std::filesystem::path& systemDir, const std::filesystem::path& base,
                         std::string_view memo, std::string_view stamp);
// The local time as "YYYYMMDDHHMMSS".
std::string currentStamp();

// ---- restore ------------------------------------------------------------------------

// The data folders whose files the restore removes before the archive's files
// take their place.
inline constexpr std::string_view kRestoreClearedFolders[] = {"DATA", "DMFR", "DMDT", "ELFR",
                                                              "ELDT", "ELHB", "TMPL"};

struct RestoreRequest {
    std::filesystem::path systemDir;    // the live system folder
    std::filesystem::path workDb;       // this PC's work database (its lock is taken)
    std::filesystem::path archive;      // the chosen archive
    std::filesystem::path settingsFile; // F0SysCmTMV.QXS as located at start
    std::string settingsRecord;         // record 1 (4096 bytes) as read at start
};

enum class RestoreStatus {
    Done,    // the system folder is the archive's; the settings record put back
    Refused, // nothing was changed: in use, damaged or foreign archive
    Failed,  // the extraction or the swap failed; the system folder is as before
};
struct RestoreOutcome {
    RestoreStatus status = RestoreStatus::Failed;
    std::string message;            // for the user
    std::filesystem::path leftover; // Done: the old tree, renamed beside the system folder
};

// Puts the system folder back to the archive's state:
//  1. refused while any program of this PC holds the work database, while
//     any user or PC holds the master database lock (a program with the
//     master open), or while the master stays locked by a writer; the master
//     database lock is held until the swap;
//  2. an archive that is empty, damaged (headers), or has an entry outside
//     "TMV_SVR/TMV_SYS/", is refused;
//  3. it is extracted into a staging folder beside the system folder, its
//     data checked as it is written; then every database it holds (*.MDB or
//     an SQLite file) must be an SQLite file that passes quick_check, and
//     the master database (which must be there) of a schema version this
//     build reads; else the archive is refused;
//  4. the new tree is completed: the files of the data folders (DATA, DMFR,
//     DMDT, ELFR, ELDT, ELHB, TMPL) come only from the archive; every other
//     file the archive does not hold is carried over; the settings record read
//     at start is put back; the tree is synced once;
//  5. the two folders are exchanged in one step (renameat2 RENAME_EXCHANGE),
//     or, where the file system cannot, by two renames; the old tree stays
//     beside the system folder (outcome.leftover) for the caller to remove.
// A failure in 2 to 5 leaves the system folder as it was; a kill at any
// point leaves the old or the new system folder in place (after the two
// renames' gap, once the start-up of any program has put the old one back).
RestoreOutcome restoreArchive(const RestoreRequest& request);
// Removes the old trees and staging folders that restores left beside the
// system folder (the next restore does it too). Cost: freeing the old
// databases' blocks, which on a large master takes longer than the swap.
void discardRestoreLeftovers(const std::filesystem::path& systemDir);

// The messages of the backup and restore screens.
inline constexpr std::string_view kRestoreDoneMessage = "復元が終了しました。リンナを再起動してください";
inline constexpr std::string_view kInUseMessage = "このＰＣで他のポイントシステムが稼働しています";
inline constexpr std::string_view kOthersWorkingMessage =
    "他のユーザーまたは他のＰＣがデータを使用しているため復元できません。\n"
    "すべてのユーザーとＰＣでシステムを終了してから、もう一度実行してください。";

} // namespace tmv::exchange
