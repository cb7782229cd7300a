// The start-up routine of every program: locate and read the settings record,
// form the data paths, set the web-send limits and refuse a start outside the
// menu; plus the file tests used at start, the logged-in user and the web-send
// month and count.
//
// Process-wide values live in `Sys()`: set once by `SP_SysStartUp` before any
// form is shown, read by every later part of the program.
//
// Each step exists twice: a function that answers a result (and the messages
// to show) for tests and callers that must not end, and the routine with the
// system's own name that shows the messages and ends the process where the
// start cannot go on.
#pragma once

#include "foundation/SettingsFile.h"
#include "platform/ui/MessageBox.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::foundation {

// The values of the settings record that a program keeps for its whole run,
// text fields trimmed. (The maintenance password is not among them: see
// `SP_MaintenancePasswordMatches`.)
struct SysSettings {
    std::int16_t debugFlag = 0;  // 1 = debug mode
    std::int16_t menuCheck = 0;  // 2 = no started-from-menu marker needed
    std::string outputDevice;    // "LPT" or "SCR"
    std::string outputFile;      // slot 3 of the hand-over record
    std::string localDir;        // ends with "/"
    std::string systemDir;       // ends with "/"
    std::string exitProgram;     // what the start screen starts when it is left
    std::string widePlacement;   // "MIGI", "HIDA" or other
    std::string ruledLineOption; // "BO", "KN" or empty
    std::string webSendMonth;    // "YYYYMM"
    std::string webSendCount;    // digits
};

// Every data path of the suite, formed by plain concatenation of the local
// and the system folder (both end with "/", nothing is inserted).
struct SysDataPaths {
    std::string LocalDir; // MENU.DAT, MODORI.DAT, Fctykn1.SYS, .PRM files
    std::string SystemDir;
    std::string DataDir;           // SystemDir + "DATA/"
    std::string DmfrDir;           // SystemDir + "DMFR/"
    std::string DmdtDir;           // SystemDir + "DMDT/"
    std::string ElfrDir;           // SystemDir + "ELFR/"
    std::string EldtDir;           // SystemDir + "ELDT/"
    std::string ElhbDir;           // SystemDir + "ELHB/"
    std::string TmplDir;           // SystemDir + "TMPL/"
    std::string ElogDir;           // SystemDir + "ELOG/"
    std::string PrintFormatFile;   // SystemDir + "INI/FPRINTSYO.SYS"
    std::string DeviceKindFile;    // SystemDir + "INI/KIKISYU.SYS"
    std::string MasterDbPath;      // SystemDir + "DATA/TMV_MST.MDB"
    std::string WorkDbPath;        // LocalDir + "TMV_TRN.MDB"
    std::string LoginIdPath;       // LocalDir + "F0SysCmTMV.ID"
    std::string PostcardImagePath; // DataDir + "TMV_HAGAKI.GIF"
    std::string SendScheduleFile;  // SystemDir + "DATA/MJIKANSOU.SYS"
    std::string ZipDir;            // LocalDir + "ZIP/"
    std::string BackupDirName;     // "TMV_BACKUP/" (a bare name)
};

SysDataPaths buildDataPaths(std::string_view localDir, std::string_view systemDir);

// The logged-in user: record 1 of `F0SysCmTMV.ID` in the local folder, record
// length 1024: user ID text[8], level text[1] ("2" = maintenance allowed),
// filler text[1015]. Kept as stored (the ID with its blank padding).
struct LoginIdRec {
    static constexpr std::size_t kRecordLength = 1024;
    std::string userId = std::string(8, ' ');
    std::string level = " ";
};

// A blank record when the file does not exist (it is not created); nullopt
// when the file or its folder cannot be read.
std::optional<LoginIdRec> readLoginIdFile(const std::filesystem::path& file);
// Writes record 1 whole (ID and level blank-padded, filler blanks), creating
// the file when missing. Throws records::RecordError or codec::CodecError.
void writeLoginIdFile(const std::filesystem::path& file, std::string_view userId, std::string_view level);

struct SysState {
    std::string StartMode; // "MN" for the programs that run without the marker
    SysSettings settings;
    SysDataPaths paths;
    std::int32_t WebSendLimitPerSend = 0;
    std::int32_t WebSendLimitPerMonth = 0;
    LoginIdRec loginId; // the last record read by SP_ReadLoginId
    bool started = false;
    std::filesystem::path programFolder; // the folder the start-up looked in (the running executable's)
};

// The process-wide state.
SysState& Sys();

// A file of this PC's local folder: Sys().paths.LocalDir + `name`. The name
// is one of the suite's own fixed file names, never a user's input.
std::filesystem::path localFolderFile(std::string_view name);

// The user's home folder (the drive root of the original system).
std::filesystem::path homeFolder();
// `$HOME/TMV/INI/場所TMV.QXS`, the location file looked for last.
std::filesystem::path fallbackLocationFile(const std::filesystem::path& home);

// ---- file tests -------------------------------------------------------------

// "ARI" when the path names a file that can be opened for reading (an empty
// file too), else "NAS". A folder is not a file. No message.
std::string SP_FileExists(const std::filesystem::path& path);

struct FileOpenTest {
    std::string result;      // "OK" or "NG"
    bool missing = false;    // NG because the file does not exist
    std::string systemError; // the reason, in Japanese, for any other NG
};
FileOpenTest testFileOpen(const std::filesystem::path& path);
// "OK" / "NG"; an NG other than a missing file first shows the reason.
std::string SP_TestFileOpen(const std::filesystem::path& path);

// ---- locating and reading the settings --------------------------------------

struct LocateOutcome {
    std::string folder;                       // the settings folder; "" when not found
    std::string candidate;                    // the location file that was read (or tried last)
    bool endProcess = false;                  // no location file could be read
    std::vector<ui::MessageRequest> messages; // to show, in order
};
// Looks for `場所TMV.INI`, then `場所TMV.QXS` in the program folder, then the
// fall-back under the home folder; takes line 3; tests the settings file.
LocateOutcome locateSettingsDir(const std::filesystem::path& programFolder,
                                const std::filesystem::path& home);
// The settings folder, or "" after the message; ends the process when no
// location file can be read.
std::string SP_LocateSettingsDir();

enum class StartUpStatus {
    Ready,       // settings, paths and limits are set; the program may run
    NoSettings,  // the settings could not be located or read: the process ends
    NotFromMenu, // started without the marker: the process ends
};
struct StartUpOutcome {
    StartUpStatus status = StartUpStatus::NoSettings;
    std::vector<ui::MessageRequest> messages; // to show, in order, before the end
};
// Runs the start-up on `state` (its StartMode set by the caller beforehand).
StartUpOutcome sysStartUp(SysState& state, const std::filesystem::path& programFolder,
                          const std::filesystem::path& home);
// The first call of every program (after setting Sys().StartMode): on Sys(),
// with the running executable's folder and the home folder; shows the
// messages and ends the process unless the start may go on.
void SP_SysStartUp();

// True when the entry equals the maintenance password of the settings read
// at start, exactly (case counting). A blank stored password matches nothing.
bool SP_MaintenancePasswordMatches(std::string_view entry);

// ---- logged-in user ---------------------------------------------------------

// Reads `Sys().paths.LoginIdPath` into `Sys().loginId` (afresh at every
// call); a missing file reads as a blank user. When the file cannot be read:
// the message and the end of the process.
void SP_ReadLoginId();

// ---- web-send month and count -------------------------------------------------

// Rewrites the web-send month and count (each cut or blank-padded to 6) of
// the settings record under the settings file's lock; nothing else changes.
// Answers false when the file cannot be opened or written (`error` says why).
bool putWebSendCount(const std::filesystem::path& settingsFile, std::string_view month,
                     std::string_view count, std::string* error = nullptr);
// Adds `added` mails to the count of `month` as one locked read-modify-write
// (a stored count of another month starts again from 0), so that two
// programs counting at the same time lose nothing. Writes the count as six
// digits and answers the new total through `total`.
bool addWebSendCount(const std::filesystem::path& settingsFile, std::string_view month, long added,
                     long* total = nullptr, std::string* error = nullptr);
// The same add as one staged settings write (updateSettingsRecordStaged,
// SettingsFile.h): the caller notes `stagedName` beforehand and the identity
// handed to `staged` before the rename, so that after a kill it can tell
// whether the mails were counted (stagedSettingsState) and never counts them
// twice, even while other PCs add to the count.
bool addWebSendCountStaged(const std::filesystem::path& settingsFile, std::string_view month, long added,
                           std::string_view stagedName, const std::function<void(const StagedSettings&)>& staged,
                           long* total = nullptr, std::string* error = nullptr);
// Locates the settings file again and rewrites month and count; the message
// and the end of the process when the file cannot be located or opened.
void SP_PutWebSendCount(std::string_view month, std::string_view count);

// ---- per-number paths (from Sys().paths, no file touched) ---------------------

std::string SP_ElhbHnTxtPath(std::string_view mailNumber); // ElhbDir + "HN<n>.TXT"
std::string SP_EldtEmDatPath(std::string_view mailNumber); // EldtDir + "EM<n>.DAT"
std::string SP_ElfrEmSysPath(std::string_view mailNumber); // ElfrDir + "EM<n>.SYS"
std::string SP_DmdtDmDatPath(std::string_view dmNumber);   // DmdtDir + "DM<n>.DAT"
std::string SP_DmfrDmSysPath(std::string_view dmNumber);   // DmfrDir + "DM<n>.SYS"
std::string SP_EldtBunExfPath(std::string_view number);    // EldtDir + "BUN<n>.EXF"
// EldtDir + "WB<n>.SND": the note of a web submission in doubt (any PC)
std::string SP_EldtWbSndPath(std::string_view mailNumber);

// ---- helpers shared with the chaining routines ------------------------------

// Shows the messages in order (OK buttons as requested).
void showMessages(const std::vector<ui::MessageRequest>& messages);
// "システム緒言ファイルが壊れています\n<file>\n<what is wrong>\n処理続行不可能"
std::string settingsDamagedMessage(std::string_view settingsFile, std::string_view damage);
// "実行に必要な <path> が見つかりません\n処理続行不可能"
std::string missingFileMessage(std::string_view path);

} // namespace tmv::foundation
