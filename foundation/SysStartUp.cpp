/*
 * Brings a program up: it finds the settings folder through a location file, checks and loads the
 * settings record, and fills the process-wide state behind Sys() with settings and paths.
 * locateSettingsDir and sysStartUp only collect messages and an outcome, while SP_ wrappers around
 * them show the messages and may end the process. SP_SysStartUp has to run before the login read,
 * the password check and the functions that form file names, since these use what it loaded. The
 * web-send functions change the settings file itself and leave the loaded state as it was.
 */
#include "foundation/SysStartUp.h"

#include "foundation/RunLock.h"
#include "foundation/SettingsFile.h"
#include "foundation/SystemFolderSwap.h"
#include "platform/codec/Cp932.h"
#include "platform/process/Programs.h"
#include "platform/records/FileOps.h"
#include "platform/records/FixedRecord.h"
#include "platform/records/Permissions.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::foundation {
namespace {

namespace fs = std::filesystem;

// The settings record read at start: kept only to compare the maintenance
// password, never handed out.
std::optional<SysSettingsRec>& startRecord() {
    // Empty until sysStartUp has accepted a record, so a password check before that answers false.
    // A later start that fails leaves the earlier record in place.
    static std::optional<SysSettingsRec> record;
    return record;
}

// The reason a file cannot be opened, as the user reads it.
std::string systemErrorText(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "アクセスが拒否されました。";
    case EISDIR:
        return "パス名が無効です。";
    case ENOTDIR:
        return "パスが見つかりません。";
    case ENAMETOOLONG:
        return "ファイル名が長すぎます。";
    case EIO:
        return "デバイス I/O エラーです。";
    default:
        return std::string("ファイルを開けません。(") + records::systemMessage(error) + ")";
    }
}

ui::MessageRequest okMessage(std::string text, ui::Icon icon = ui::Icon::None) {
    ui::MessageRequest m;
    m.text = std::move(text);
    m.icon = icon;
    return m;
}

// The settings file can be opened for reading and writing (the way every
// program opens it); errno otherwise.
int openForUpdate(const fs::path& file) {
    // A regular file only, walked without links: a FIFO planted in the shared
    // INI folder must not hold every program at its start.
    const int fd = records::openRegular(file, O_RDWR);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

// Looks at the first character only; whether the folder exists shows when the settings file in it
// is opened.
bool isAbsoluteFolder(std::string_view folder) {
    return !folder.empty() && folder.front() == '/';
}

} // namespace

// Plain joining of strings, without touching the disk, so both folders must end with "/":
// "/srv/SYS/" gives "/srv/SYS/DATA/", but "/srv/SYS" would give "/srv/SYSDATA/". sysStartUp gets
// here only with a record whose folders passed that check.
SysDataPaths buildDataPaths(std::string_view localDir, std::string_view systemDir) {
    SysDataPaths p;
    const std::string local(localDir);
    const std::string system(systemDir);
    p.LocalDir = local;
    p.SystemDir = system;
    p.DataDir = system + "DATA/";
    p.DmfrDir = system + "DMFR/";
    p.DmdtDir = system + "DMDT/";
    p.ElfrDir = system + "ELFR/";
    p.EldtDir = system + "ELDT/";
    p.ElhbDir = system + "ELHB/";
    p.TmplDir = system + "TMPL/";
    p.ElogDir = system + "ELOG/";
    p.PrintFormatFile = system + "INI/FPRINTSYO.SYS";
    p.DeviceKindFile = system + "INI/KIKISYU.SYS";
    p.MasterDbPath = system + "DATA/TMV_MST.MDB";
    // The work database, the login file and the ZIP folder hang on the local folder, so each user
    // has their own; the master database lies in the shared system folder.
    p.WorkDbPath = local + "TMV_TRN.MDB";
    p.LoginIdPath = local + "F0SysCmTMV.ID";
    p.PostcardImagePath = p.DataDir + "TMV_HAGAKI.GIF";
    p.SendScheduleFile = system + "DATA/MJIKANSOU.SYS";
    p.ZipDir = local + "ZIP/";
    // A bare folder name, joined to neither folder here.
    p.BackupDirName = "TMV_BACKUP/";
    return p;
}

std::optional<LoginIdRec> readLoginIdFile(const fs::path& file) {
    std::error_code ec;
    const auto status = fs::symlink_status(file, ec); // a link is no login file
    // exists() is also false when the status could not be read, so the error code below has to
    // tell "not there" from "cannot tell".
    if (!fs::exists(status)) {
        // No login yet: a blank user, as long as the folder is there.
        if (ec && ec != std::errc::no_such_file_or_directory)
            return std::nullopt;
        return fs::is_directory(file.parent_path(), ec) ? std::optional<LoginIdRec>(LoginIdRec{})
                                                        : std::nullopt;
    }
    if (!fs::is_regular_file(status))
        return std::nullopt;
    records::FixedRecord record(LoginIdRec::kRecordLength);
    if (!records::readRecord(file, 1, record)) {
        // An empty file counts as no login yet, like a missing one. Any other failed read answers
        // nullopt, on which SP_ReadLoginId ends the program.
        if (fs::file_size(file, ec) == 0 && !ec)
            return LoginIdRec{};
        return std::nullopt;
    }
    LoginIdRec login;
    // The user takes bytes 0 to 7 and the level byte 8; writeLoginIdFile uses the same offsets, so
    // the two must change together.
    login.userId = record.text(0, 8);
    login.level = record.text(8, 1);
    return login;
}

// Nothing is caught here: an exception from filling or writing the record reaches the caller.
void writeLoginIdFile(const fs::path& file, std::string_view userId, std::string_view level) {
    records::FixedRecord record(LoginIdRec::kRecordLength);
    record.setText(0, 8, userId);
    record.setText(8, 1, level);
    records::writeRecord(file, 1, record);
}

// One state per process, made on the first call, so it can be used whatever the order in which
// static objects are set up.
SysState& Sys() {
    static SysState state;
    return state;
}

// Needs the local folder loaded first: with an empty LocalDir the result would be the bare name,
// relative to the current folder.
std::filesystem::path localFolderFile(std::string_view name) {
    return std::filesystem::path(Sys().paths.LocalDir) / std::string(name);
}

// A HOME that is set but empty counts as unset; then the user database is asked, and "/" is the
// last resort.
fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

fs::path fallbackLocationFile(const fs::path& home) {
    return home / "TMV" / "INI" / std::string(kLocationFileQxs);
}

// The answer is "ARI" or "NAS", and callers compare these texts. A file that exists but cannot be
// opened for reading also answers "NAS".
std::string SP_FileExists(const fs::path& path) {
    // Only a regular file counts, reached without a link and never waited on.
    const int fd = records::openRegular(path, O_RDONLY);
    if (fd < 0)
        return "NAS";
    ::close(fd);
    return "ARI";
}

FileOpenTest testFileOpen(const fs::path& path) {
    FileOpenTest test;
    test.result = "NG";
    const int fd = records::openRegular(path, O_RDONLY);
    if (fd < 0) {
        // Saved before any other call can change errno. ENOENT sets only `missing` and leaves the
        // error text empty, so the caller chooses the words for a missing file.
        const int error = errno;
        test.missing = error == ENOENT;
        if (error == ELOOP || error == ENXIO)
            test.systemError = records::fileErrorText(path, error); // a link, a FIFO: named
        else if (!test.missing)
            test.systemError = systemErrorText(error);
        return test;
    }
    ::close(fd);
    test.result = "OK";
    return test;
}

std::string SP_TestFileOpen(const fs::path& path) {
    FileOpenTest test = testFileOpen(path);
    // A missing file gives "NG" without a dialog; other failures are shown first.
    if (test.result != "OK" && !test.missing)
        ui::showMessage(test.systemError);
    return test.result;
}

LocateOutcome locateSettingsDir(const fs::path& programFolder, const fs::path& home) {
    LocateOutcome out;
    fs::path candidate = programFolder / std::string(kLocationFileIni);
    // The first file found wins: the INI in the program folder, then the QXS there, then the QXS
    // below the home folder. The last one is not tested here, as readLocationFile fails on it if
    // it is missing.
    if (SP_FileExists(candidate) == "NAS") {
        candidate = programFolder / std::string(kLocationFileQxs);
        if (SP_FileExists(candidate) == "NAS")
            candidate = fallbackLocationFile(home);
    }
    out.candidate = candidate.string();
    auto folder = readLocationFile(candidate);
    if (!folder) {
        // Set only when no location file could be read. A missing settings file leaves it false,
        // and the caller decides what an empty folder means.
        out.endProcess = true;
        out.messages.push_back(okMessage(missingFileMessage(out.candidate)));
        return out;
    }
    const std::string settingsFile = *folder + std::string(kSettingsFileName);
    FileOpenTest test;
    if (isAbsoluteFolder(*folder)) {
        test = testFileOpen(settingsFile);
        // A restore cut short between its two renames leaves the system
        // folder renamed beside its place: put it back.
        if (test.missing && putBackInterruptedSwap(*folder, kSettingsFileName))
            test = testFileOpen(settingsFile);
    } else {
        // A folder relative to wherever the program happens to run is no
        // settings folder.
        test.result = "NG";
        test.missing = true;
    }
    if (test.result != "OK") {
        // The cause comes before the general message. A missing file or a relative folder has no
        // cause text and gives the general message alone.
        if (!test.missing)
            out.messages.push_back(okMessage(test.systemError));
        out.messages.push_back(
            okMessage("下記システム緒言ファイルがありません\n" + settingsFile, ui::Icon::Critical));
        return out;
    }
    // Filled only on success, so callers can take an empty folder as failure.
    out.folder = *folder;
    return out;
}

std::string SP_LocateSettingsDir() {
    LocateOutcome out = locateSettingsDir(process::programFolder(), homeFolder());
    showMessages(out.messages);
    // The messages must be shown before this, as nothing after it is meant to run. An empty return
    // value is still possible, when the settings file could not be opened.
    if (out.endProcess)
        process::endProcess(1);
    return out.folder;
}

StartUpOutcome sysStartUp(SysState& state, const fs::path& programFolder, const fs::path& home) {
    StartUpOutcome out;
    // Cleared first, so that a repeated start that fails does not leave the state marked as
    // started.
    state.started = false;
    state.programFolder = programFolder;
    LocateOutcome located = locateSettingsDir(programFolder, home);
    out.messages = std::move(located.messages);
    // Covers both failures, no location file and no usable settings file; in both the messages are
    // already in `out`.
    if (located.folder.empty())
        return out;

    const std::string settingsFile = located.folder + std::string(kSettingsFileName);
    CheckedSettings checked;
    // Tested for writing although this function only reads, so a file the user may not write stops
    // the start here. On an error `checked` stays without a record, which leads into the branch
    // below.
    const int openError = openForUpdate(settingsFile);
    if (openError == 0)
        checked = readCheckedSettings(settingsFile);
    // A reference and not a copy: the record is moved out of `checked` further down.
    std::optional<SysSettingsRec>& record = checked.record;
    if (!record) {
        // A link, a folder or a FIFO in the file's place is told by name.
        const bool wrongKind = openError == ELOOP || openError == EISDIR || openError == ENXIO;
        out.messages.push_back(okMessage(wrongKind ? records::fileErrorText(settingsFile, openError)
                                                   : missingFileMessage(settingsFile),
                                         wrongKind ? ui::Icon::Critical : ui::Icon::None));
        return out;
    }
    if (!checked.damage.empty()) {
        // Nothing may be formed from a damaged record: its folders would name
        // places relative to wherever the program runs.
        out.messages.push_back(okMessage(settingsDamagedMessage(settingsFile, checked.damage), ui::Icon::Critical));
        return out;
    }

    SysSettings& s = state.settings;
    s.debugFlag = record->debugFlag();
    s.menuCheck = record->menuCheck();
    s.outputDevice = record->outputDevice();
    s.outputFile = record->outputFile();
    // A stored "~/TMV/LOCAL/" becomes a folder below this user's home. The paths must be built
    // from this value and not from the one in the record.
    s.localDir = expandLocalDir(record->localDir(), home);
    s.systemDir = record->systemDir();
    s.exitProgram = record->exitProgram();
    s.widePlacement = record->widePlacement();
    s.ruledLineOption = record->ruledLineOption();
    s.webSendMonth = record->webSendMonth();
    s.webSendCount = record->webSendCount();
    // The last use of the record: it is moved away here, so new fields have to be read above this
    // line.
    startRecord() = std::move(record);

    state.paths = buildDataPaths(s.localDir, s.systemDir);
    state.WebSendLimitPerSend = 3000;
    state.WebSendLimitPerMonth = 30000;

    // Any one of three signs is enough: start mode "MN", menu check 2, or a MENU.DAT in the local
    // folder. The file is looked for only when the first two fail. On refusal settings and paths
    // are already filled, but `started` stays false.
    if (state.StartMode == "MN" || s.menuCheck == 2 ||
        SP_FileExists(state.paths.LocalDir + std::string("MENU.DAT")) == "ARI") {
        out.status = StartUpStatus::Ready;
        state.started = true;
        return out;
    }
    out.status = StartUpStatus::NotFromMenu;
    out.messages.push_back(okMessage("メニューからしか起動できません"));
    return out;
}

void SP_SysStartUp() {
    // Loads straight into the shared state. Messages are shown whatever the status, and any status
    // but Ready ends the program.
    StartUpOutcome out = sysStartUp(Sys(), process::programFolder(), homeFolder());
    showMessages(out.messages);
    if (out.status != StartUpStatus::Ready)
        process::endProcess(1);
    // Marks the suite as running here, so that a second launcher or start
    // screen keeps off (they take it exclusively; the start screen trades its
    // shared hold for that in its load step). Without it the program still runs.
    holdSuiteShared(Sys().paths.LocalDir);
}

bool SP_MaintenancePasswordMatches(std::string_view entry) {
    const auto& record = startRecord();
    return record && record->maintenancePasswordMatches(entry);
}

void SP_ReadLoginId() {
    const std::string& path = Sys().paths.LoginIdPath;
    // An empty path, as before a start, is not looked up and counts as a failed read. A login file
    // that merely does not exist yet gives a blank user instead.
    auto login = path.empty() ? std::nullopt : readLoginIdFile(path);
    if (!login) {
        ui::showMessage(missingFileMessage(path));
        process::endProcess(1);
    }
    Sys().loginId = *login;
}

bool putWebSendCount(const fs::path& settingsFile, std::string_view month, std::string_view count,
                     std::string* error) {
    // Month and count are set in one locked change, so no other writer using that lock can come
    // between them. The stored count is replaced, not added to.
    return updateSettingsRecord(
        settingsFile,
        [&](SysSettingsRec& record) {
            record.setWebSendMonth(month);
            record.setWebSendCount(count);
        },
        error);
}

namespace {

// The change of addWebSendCount on a record; `result` gets the new total.
void addToWebSendCount(SysSettingsRec& record, std::string_view month, long added, long& result) {
    // The base stays 0 when the stored month is another one, which starts the count anew. With
    // "202405" and "001200" stored, adding 300 for "202405" gives "001500", while for "202406" it
    // gives "000300".
    long base = 0;
    if (record.webSendMonth() == month) {
        const std::string stored = record.webSendCount();
        char* end = nullptr;
        base = std::strtol(stored.c_str(), &end, 10);
        // The whole text must be a number: "12A4" stops at the A and counts as 0, as do an empty
        // and a negative value.
        if (stored.empty() || *end != '\0' || base < 0)
            base = 0;
    }
    // Keeps the total within the six digits of the field: 999900 plus 200 is stored as 999999, and
    // a negative `added` stops at 0. It also makes the text fit `digits`, six characters and the
    // end mark.
    result = std::clamp(base + added, 0L, 999999L);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06ld", result);
    record.setWebSendMonth(month);
    record.setWebSendCount(digits);
}

} // namespace

bool addWebSendCount(const fs::path& settingsFile, std::string_view month, long added, long* total,
                     std::string* error) {
    long result = 0;
    const bool ok = updateSettingsRecord(
        settingsFile, [&](SysSettingsRec& record) { addToWebSendCount(record, month, added, result); }, error);
    // On failure the caller's `total` keeps its old value, even if the sum had already been worked
    // out.
    if (ok && total)
        *total = result;
    return ok;
}

bool addWebSendCountStaged(const fs::path& settingsFile, std::string_view month, long added,
                           std::string_view stagedName, const std::function<void(const StagedSettings&)>& staged,
                           long* total, std::string* error) {
    long result = 0;
    // Uses the same sum as addWebSendCount, so both ways give the same total. `total` is filled
    // only after the whole update succeeded, so `staged` cannot rely on it.
    const bool ok = updateSettingsRecordStaged(
        settingsFile, stagedName,
        [&](SysSettingsRec& record) { addToWebSendCount(record, month, added, result); }, staged, error);
    if (ok && total)
        *total = result;
    return ok;
}

void SP_PutWebSendCount(std::string_view month, std::string_view count) {
    // Locates the folder by itself instead of using Sys(), so it works without a start before it.
    // Every failure in here ends the program.
    const std::string folder = SP_LocateSettingsDir();
    if (folder.empty())
        process::endProcess(1);
    const std::string settingsFile = folder + std::string(kSettingsFileName);
    if (openForUpdate(settingsFile) != 0 || !putWebSendCount(settingsFile, month, count)) {
        ui::showMessage(missingFileMessage(settingsFile));
        process::endProcess(1);
    }
}

namespace {

// "<folder><prefix><n><extension>", the shape of every numbered work file.
std::string numberedFile(std::string SysDataPaths::*folder, const char* prefix, std::string_view n,
                         const char* extension) {
    // The pointer to member picks the folder at the time of the call, so the path follows what the
    // start loaded. The number is put in as given, without padding: "HN" with "3" gives "HN3.TXT".
    return Sys().paths.*folder + prefix + std::string(n) + extension;
}

} // namespace

// clang-format off
std::string SP_ElhbHnTxtPath(std::string_view n) { return numberedFile(&SysDataPaths::ElhbDir, "HN", n, ".TXT"); }
std::string SP_EldtEmDatPath(std::string_view n) { return numberedFile(&SysDataPaths::EldtDir, "EM", n, ".DAT"); }
std::string SP_ElfrEmSysPath(std::string_view n) { return numberedFile(&SysDataPaths::ElfrDir, "EM", n, ".SYS"); }
std::string SP_DmdtDmDatPath(std::string_view n) { return numberedFile(&SysDataPaths::DmdtDir, "DM", n, ".DAT"); }
std::string SP_DmfrDmSysPath(std::string_view n) { return numberedFile(&SysDataPaths::DmfrDir, "DM", n, ".SYS"); }
// Shares its folder with the EM and WB files; prefix and extension keep them apart, as in
// "BUN2.EXF" and "WB2.SND".
std::string SP_EldtBunExfPath(std::string_view n) { return numberedFile(&SysDataPaths::EldtDir, "BUN", n, ".EXF"); }
std::string SP_EldtWbSndPath(std::string_view n)  { return numberedFile(&SysDataPaths::EldtDir, "WB", n, ".SND"); }
// clang-format on

void showMessages(const std::vector<ui::MessageRequest>& messages) {
    // Shown in list order, which keeps a cause ahead of the general message that follows it.
    for (const auto& m : messages)
        ui::showMessage(m);
}

std::string settingsDamagedMessage(std::string_view settingsFile, std::string_view damage) {
    return "システム緒言ファイルが壊れています\n" + std::string(settingsFile) + "\n" + std::string(damage) +
           "\n処理続行不可能";
}

std::string missingFileMessage(std::string_view path) {
    return "実行に必要な " + std::string(path) + " が見つかりません\n処理続行不可能";
}

} // namespace tmv::foundation
