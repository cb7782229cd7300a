// The settings record `F0SysCmTMV.QXS` and the location file `場所TMV.QXS`
// (or `場所TMV.INI`) that says in which folder the settings file lies.
//
// Settings record: record 1 of a random-access file of record length 4096; the
// record proper covers bytes 0 to 4024 (two 16-bit little-endian integers and
// fixed-width CP932 texts, blank-padded on the right); bytes 4025 to 4095 are
// never written. Folder values end with "/".
//
// Location file: CP932 text, CR LF line ends; line 3 names the folder of the
// settings file (with its trailing "/"), lines 1 and 2 are not read.
//
// The maintenance password (offset 72) has no getter: it is only compared
// (`maintenancePasswordMatches`), so it cannot be shown or logged by accident.
#pragma once

#include "platform/records/FixedRecord.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tmv::foundation {

inline constexpr std::string_view kSettingsFileName = "F0SysCmTMV.QXS";
inline constexpr std::string_view kLocationFileIni = "場所TMV.INI";
inline constexpr std::string_view kLocationFileQxs = "場所TMV.QXS";

// Offsets and widths of the settings record.
namespace settings_field {
struct Field {
    std::size_t offset;
    std::size_t width;
};
inline constexpr Field DebugFlag{0, 2};    // int16, 1 = debug mode
inline constexpr Field MenuCheck{2, 2};    // int16, 2 = no started-from-menu marker needed
inline constexpr Field OutputDevice{4, 3}; // "LPT" or "SCR"
inline constexpr Field OutputFile{7, 64};  // handed to print programs in slot 3
inline constexpr Field Filler71{71, 1};
inline constexpr Field MaintenancePassword{72, 8};
inline constexpr Field Reserved80{80, 4};
inline constexpr Field Reserved84{84, 1};
inline constexpr Field Filler85{85, 256};
inline constexpr Field LocalDir{341, 128};
inline constexpr Field SystemDir{469, 128};
inline constexpr Field Filler597{597, 256};
inline constexpr Field ExitProgram{853, 64};  // what the start screen starts when it is left
inline constexpr Field WidePlacement{917, 5}; // "MIGI", "HIDA" or other
inline constexpr Field Reserved922{922, 1};
inline constexpr Field Reserved923{923, 1};
inline constexpr Field Reserved924{924, 8};
inline constexpr Field RuledLineOption{932, 2}; // "BO" bar mode of the ruled-line engine, "KN" mark
inline constexpr Field Reserved934{934, 5};
inline constexpr Field Reserved939{939, 1};
inline constexpr Field WebSendMonth{940, 6}; // "YYYYMM"
inline constexpr Field WebSendCount{946, 6}; // digits
inline constexpr Field Filler952{952, 217};
inline constexpr Field Filler1169{1169, 2856};
} // namespace settings_field

class SysSettingsRec {
public:
    static constexpr std::size_t kRecordLength = 4096;
    static constexpr std::size_t kUsedLength = 4025;

    // A record of blanks.
    SysSettingsRec();
    // Wraps the bytes of a record read from the file (shorter input is padded
    // with blanks, longer input cut to the record length).
    explicit SysSettingsRec(const records::FixedRecord& record);

    // Getters answer the text fields trimmed of half-width blanks, full-width
    // blanks and NULs at both ends.
    std::int16_t debugFlag() const;
    std::int16_t menuCheck() const;
    std::string outputDevice() const;
    std::string outputFile() const;
    std::string localDir() const;
    std::string systemDir() const;
    std::string exitProgram() const;
    std::string widePlacement() const;
    std::string ruledLineOption() const;
    std::string webSendMonth() const;
    std::string webSendCount() const;

    // Setters store CP932, blank-padded. Folder setters refuse (RecordError) a
    // value wider than the field, since a cut folder would name another place;
    // the other texts are cut to their width without splitting a character.
    // codec::CodecError when CP932 cannot hold the text.
    void setDebugFlag(std::int16_t value);
    void setMenuCheck(std::int16_t value);
    void setOutputDevice(std::string_view value);
    void setOutputFile(std::string_view value);
    void setLocalDir(std::string_view folder);
    void setSystemDir(std::string_view folder);
    void setExitProgram(std::string_view value);
    void setWidePlacement(std::string_view value);
    void setRuledLineOption(std::string_view value);
    void setWebSendMonth(std::string_view value);
    void setWebSendCount(std::string_view value);
    void setMaintenancePassword(std::string_view value);

    // True when the entry equals the stored password (trimmed) exactly, case
    // counting. A blank stored password matches nothing.
    bool maintenancePasswordMatches(std::string_view entry) const;

    // Raw access, for byte-exact copies (the restore program puts back the
    // record it read) and for the fields nobody interprets.
    const records::FixedRecord& record() const { return record_; }
    records::FixedRecord& record() { return record_; }

private:
    records::FixedRecord record_;
};

// Record 1 of the settings file, or nullopt when the file cannot be read or
// is empty. A file shorter than the record reads as blanks for the rest.
// Never creates the file.
std::optional<SysSettingsRec> readSettingsRecord(const std::filesystem::path& file);

// Writes bytes 0 to 4024 of record 1 (the bytes after them keep what the file
// holds), creating the file when missing. Throws records::RecordError.
void writeSettingsRecord(const std::filesystem::path& file, const SysSettingsRec& record);

// Read-modify-write of record 1 under an exclusive flock on the settings file
// itself, so that writers that use this function never lose each other's
// changes. Every program that changes single fields of the settings goes
// through it. The file must exist (it is never created here). Answers false
// (file untouched) when it cannot be opened, read or written; `error` then
// holds the reason.
bool updateSettingsRecord(const std::filesystem::path& file,
                          const std::function<void(SysSettingsRec&)>& change, std::string* error = nullptr);

// ---- a change whose application can be told after a crash ------------------
//
// updateSettingsRecord writes the record in place, so after a kill nothing
// says whether the write happened. For a change that must be applied exactly
// once (the web-send month count) the new file is first made whole as a
// temporary file beside the settings file, under a name the caller chose and
// noted beforehand, and then renamed over the settings file, all under the
// settings lock. The rename is the change: while the temporary is still there
// under its name with the identity handed to the caller, the change is not
// applied; once it is gone, it is. Nobody else makes or sweeps such names
// (the start screen's sweep takes only the ".<name>.XXXXXX" temporaries of
// replaceFileAtomically), so "gone" never means "swept".
//
// Cost: the whole file (4 KB) written and synced, the folder synced; the lock
// is held across the `staged` call (a synced note write of the caller).
struct StagedSettings {
    std::string name;         // the temporary's name in the settings folder
    std::uint64_t device = 0; // its identity once made
    std::uint64_t inode = 0;
};

// A fresh name for a staged settings file: ".F0SysCmTMV.QXS.staged-" and 24
// hexadecimal digits of random bits.
std::string newStagedSettingsName();
// True for the names newStagedSettingsName makes (and nothing else, so that a
// name read back from a file can never reach another file).
bool isStagedSettingsName(std::string_view name);

// Read-modify-write of record 1 as updateSettingsRecord, with the new file
// made as the temporary `stagedName` (which must not exist) and renamed over
// the settings file. `staged` is called once the temporary is complete and
// synced, before the rename, with its identity. False (with `error`) when any
// step failed; a failure after `staged` leaves the temporary (the caller
// removes it, removeStagedSettings, once its note no longer names it).
bool updateSettingsRecordStaged(const std::filesystem::path& file, std::string_view stagedName,
                                const std::function<void(SysSettingsRec&)>& change,
                                const std::function<void(const StagedSettings&)>& staged,
                                std::string* error = nullptr);

enum class StagedSettingsState {
    Staged,  // the temporary is there with that identity: not renamed, the change not applied
    Gone,    // no such temporary (any more): the change is applied
    Unknown, // the folder cannot be read: nothing can be said
};
StagedSettingsState stagedSettingsState(const std::filesystem::path& file, const StagedSettings& staged);
// Removes the staged temporary of that name beside `file` (a regular file
// only); true also when it is not there.
bool removeStagedSettings(const std::filesystem::path& file, std::string_view stagedName);

// The trimmed third line of a location file (half-width blanks removed at both
// ends), or nullopt when the file cannot be read or has fewer than 3 lines.
std::optional<std::string> readLocationFile(const std::filesystem::path& file);

// Writes a location file: ";", ";", the folder; CP932, CR LF; replaced
// atomically; the parent folder is created when missing. Throws
// records::RecordError or codec::CodecError.
void writeLocationFile(const std::filesystem::path& file, std::string_view settingsFolder);

// Values of a fresh installation.
//   local folder  : `~/TMV/LOCAL/`, stored home-relative: the settings record
//                   lies in the system folder that every user and PC of the
//                   shop shares, and the local folder is each user's own
//   system folder : `<base>/TMV_SVR/TMV_SYS/`
//   settings folder (location file line 3): `<base>/TMV_SVR/TMV_SYS/INI/`
std::string defaultLocalDir();

// The local folder the running user works in: a stored value beginning with
// "~/" is taken below `home` (the running user's home folder), any other
// value as it stands.
std::string expandLocalDir(std::string_view stored, const std::filesystem::path& home);

// A settings record checked before any program uses it. `damage` is empty
// when the record is sound; otherwise it says in Japanese what is wrong: the
// file shorter than the record's fields, or a local or system folder that is
// empty, relative (the local folder may begin with "~/"), without its
// trailing "/" or not CP932. `record` is set whenever the file could be read.
struct CheckedSettings {
    std::optional<SysSettingsRec> record;
    std::string damage;
};
// Reads record 1 and checks it; never creates or changes the file.
CheckedSettings readCheckedSettings(const std::filesystem::path& file);
// The damage of a record read whole (see CheckedSettings), "" when sound.
std::string settingsDamage(const SysSettingsRec& record);
std::string systemDirFor(const std::filesystem::path& base);
std::string settingsDirFor(const std::filesystem::path& base);

// The settings record as the installer writes it: debug flag 2, menu check 1,
// "LPT", "TEST.TXT", blank password, the two folders, web-send count "00000 ",
// zero bytes in the fillers and blanks in the other texts. Throws
// records::RecordError when a folder does not fit its 128 bytes and
// codec::CodecError when CP932 cannot hold it.
SysSettingsRec installerSettings(std::string_view localDir, std::string_view systemDir);

struct InstallFilesResult {
    bool ok = false;
    std::string settingsFile; // where the settings record was written
    std::string message;      // Japanese, for the user, when !ok
};

// What a first installation writes: the settings record in
// `<base>/TMV_SVR/TMV_SYS/INI/F0SysCmTMV.QXS` and the location file
// `locationFile` (the program folder's `場所TMV.QXS`, or the fall-back
// `$HOME/TMV/INI/場所TMV.QXS`) naming that folder. Creates the folders of
// the two files when missing; the other folders are the installer's.
InstallFilesResult writeInstallerFiles(const std::filesystem::path& locationFile,
                                       const std::filesystem::path& base,
                                       const std::string& localDir = defaultLocalDir());

} // namespace tmv::foundation
