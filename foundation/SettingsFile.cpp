/*
 * Reads, checks and changes the settings record of a file, builds the record an installation
 * starts with, and keeps a small text file whose third line names the settings folder. Field
 * accessors work on a fixed-length CP932 record in memory; nothing reaches the disk until a write
 * or update function is called. Changes to an existing file run under an exclusive flock and start
 * from the content read inside it, either rewriting the record in place or building a second file
 * beside the old one and renaming it over. The second way hands the new file's name, device and
 * inode to the caller before the rename, so that an interrupted change can later be recognised and
 * removed. Installation builds the record first, then writes the settings file, then the file that
 * points to its folder.
 */
#include "foundation/SettingsFile.h"

#include "foundation/SysStartUp.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::foundation {
namespace {

namespace f = settings_field;

std::string trimmed(const records::FixedRecord& r, f::Field field) {
    return r.trimmedText(field.offset, field.width);
}

// Filled with NUL bytes, as opposed to setBlanks; installerSettings picks one or the other field
// by field, so the two are not interchangeable in the bytes written.
void setZeros(records::FixedRecord& r, f::Field field) {
    r.setRaw(field.offset, std::string(field.width, '\0'));
}
void setBlanks(records::FixedRecord& r, f::Field field) {
    r.setRaw(field.offset, std::string(field.width, ' '));
}

// The limit is in bytes of the field, not characters, so a name in kanji reaches it with fewer
// characters than an ASCII one. Both checks run before setText, so a refused folder leaves the
// field as it was. The caller gets an exception, not a shortened path.
void setFolder(records::FixedRecord& r, f::Field field, std::string_view folder) {
    if (codec::byteWidth(folder) > field.width)
        throw records::RecordError("フォルダ名が長すぎます（" + std::to_string(field.width) +
                                   "バイトまで）: " + std::string(folder));
    codec::toCp932(folder); // refuses what CP932 cannot hold
    r.setText(field.offset, field.width, folder);
}

// An empty text becomes "/".
std::string withSlash(std::string text) {
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

// An exclusive flock on an existing settings file, held for the life of the
// object. The file may be replaced by a rename (the staged writes below), so
// a lock taken on a file that meanwhile left its name is given up and taken
// again on the file that holds the name now: two writers never both believe
// they hold the lock. The folder is walked without links and kept open, the
// file opened under it as a regular file only.
class ExistingFileLock {
public:
    // Ends in one of two states: fd_ open with the lock held, or fd_ at -1 with the reason in
    // error_. The constructor does not throw for a failed open or lock, so callers ask locked()
    // first.
    explicit ExistingFileLock(const std::filesystem::path& file) {
        dir_ = records::openFolderOf(file, name_);
        if (dir_ < 0) {
            error_ = errno;
            return;
        }
        for (int attempt = 0; attempt < 1000; ++attempt) {
            // O_NOFOLLOW makes a link under the name fail the open. O_NONBLOCK keeps the open from
            // waiting on a special file; it is cleared below once fstat has shown a regular file.
            fd_ = ::openat(dir_, name_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat held {};
            if (fd_ < 0 || ::fstat(fd_, &held) != 0 || !S_ISREG(held.st_mode)) {
                // Worked out before closeFile, whose close could change errno. A failed fstat
                // leaves `held` zeroed, which is no directory, and so reports ENXIO.
                error_ = fd_ < 0 ? (errno == ENXIO || errno == EWOULDBLOCK ? ENXIO : errno)
                                 : (S_ISDIR(held.st_mode) ? EISDIR : ENXIO);
                closeFile();
                return;
            }
            ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
            int locked = -1;
            // Waits without a time limit for the other holder; a signal during the wait just
            // starts it again.
            while ((locked = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
            }
            if (locked != 0) {
                error_ = errno;
                closeFile();
                return;
            }
            // The lock belongs to the inode, not to the name. Say we wait on inode 10 while
            // another writer renames inode 11 into place: we then get the lock on 10, see 11 under
            // the name, and go round again to lock 11. Without this comparison we would change a
            // file nobody reads any more.
            struct stat named {};
            if (::fstatat(dir_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
                held_ = held;
                return;
            }
            closeFile(); // replaced while we waited: lock the one under the name now
        }
        // Reached after 1000 rounds in which the file was replaced each time; fd_ is already
        // closed, so locked() answers false.
        error_ = EBUSY;
    }
    // Closing the descriptor is what gives up the flock; there is no separate unlock.
    ~ExistingFileLock() {
        closeFile();
        if (dir_ >= 0)
            ::close(dir_);
    }
    // A copy would close the same descriptors a second time and drop the lock while the other
    // object still counts on it.
    ExistingFileLock(const ExistingFileLock&) = delete;
    ExistingFileLock& operator=(const ExistingFileLock&) = delete;
    bool locked() const { return fd_ >= 0; }
    int error() const { return error_; }
    int fd() const { return fd_; }
    int dir() const { return dir_; }
    const std::string& name() const { return name_; }
    const struct stat& held() const { return held_; }

private:
    // Back to -1, so that the destructor does not close the number again and locked() tells the
    // truth after a failure.
    void closeFile() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int dir_ = -1;
    int fd_ = -1;
    int error_ = 0;
    std::string name_;
    struct stat held_ {};
};

// The whole content of the locked file (at most 1 MB: the record is 4 KB),
// or nullopt with errno set.
std::optional<std::string> lockedContent(const ExistingFileLock& lock) {
    constexpr std::size_t kMost = std::size_t(1) << 20;
    std::string bytes;
    char buffer[8192];
    for (;;) {
        // Reads at an explicit offset, the count of bytes gathered so far, so the result does not
        // depend on the descriptor's own position.
        const ssize_t n = ::pread(lock.fd(), buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Checked after the append, so `bytes` may pass the limit by up to one buffer before the
        // read is refused.
        if (bytes.size() > kMost) {
            errno = EFBIG;
            return std::nullopt;
        }
    }
}

// Shared by the function that makes the names and the one that checks them; the two must agree, or
// our own staged files would be refused.
constexpr std::string_view kStagedMark = ".staged-";

} // namespace

std::string newStagedSettingsName() {
    // 96 random bits: no other writer, on this PC or another, picks the same name.
    unsigned char bits[12] = {};
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC); // not a user path: the random device
    bool filled = false;
    if (fd >= 0) {
        // A short read counts as a failure, and the fallback below then fills all 12 bytes again.
        filled = ::read(fd, bits, sizeof bits) == static_cast<ssize_t>(sizeof bits);
        ::close(fd);
    }
    if (!filled) {
        std::random_device device;
        for (auto& b : bits)
            b = static_cast<unsigned char>(device());
    }
    static const char kHex[] = "0123456789abcdef";
    std::string name = "." + std::string(kSettingsFileName) + std::string(kStagedMark);
    // Two digits for a byte, the high half first: 0x3F gives "3f", so 12 bytes give 24 digits.
    for (unsigned char b : bits) {
        name += kHex[b >> 4];
        name += kHex[b & 15];
    }
    return name;
}

// Accepts exactly the form newStagedSettingsName builds: the fixed prefix and 24 lower-case hex
// digits. The functions that look up, remove or create a staged file ask this first, so a damaged
// or foreign name cannot lead them to another file, such as the settings file itself.
bool isStagedSettingsName(std::string_view name) {
    const std::string prefix = "." + std::string(kSettingsFileName) + std::string(kStagedMark);
    if (name.size() != prefix.size() + 24 || name.substr(0, prefix.size()) != prefix)
        return false;
    for (char c : name.substr(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Tells whether a staged write noted earlier is still waiting. Staged means the very file we made
// is still under its temporary name, Gone that it is not there, Unknown that the folder or the
// entry could not be examined. A caller must not take Unknown for Gone, since the file may still
// exist.
StagedSettingsState stagedSettingsState(const std::filesystem::path& file, const StagedSettings& staged) {
    if (!isStagedSettingsName(staged.name))
        return StagedSettingsState::Gone;
    std::string name;
    const int dir = records::openFolderOf(file, name);
    if (dir < 0)
        return StagedSettingsState::Unknown;
    struct stat st {};
    const int found = ::fstatat(dir, staged.name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    // Kept before the close, which may change errno.
    const int error = errno;
    ::close(dir);
    if (found != 0)
        return error == ENOENT ? StagedSettingsState::Gone : StagedSettingsState::Unknown;
    // Device and inode together identify the file; the name alone would not show that it is the
    // one the note was made for.
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == staged.device &&
        static_cast<std::uint64_t>(st.st_ino) == staged.inode)
        return StagedSettingsState::Staged;
    return StagedSettingsState::Gone; // something else under that name: ours went into place
}

// True means that no staged file is left under the name, so a file already missing counts as done
// and the call can be repeated. Something other than a regular file is left alone and answers
// false.
bool removeStagedSettings(const std::filesystem::path& file, std::string_view stagedName) {
    if (!isStagedSettingsName(stagedName))
        return false;
    std::string name;
    const int dir = records::openFolderOf(file, name);
    if (dir < 0)
        return false;
    const std::string staged(stagedName);
    struct stat st {};
    bool ok = true;
    if (::fstatat(dir, staged.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        ok = S_ISREG(st.st_mode) && ::unlinkat(dir, staged.c_str(), 0) == 0;
    else
        ok = errno == ENOENT;
    ::close(dir);
    return ok;
}


SysSettingsRec::SysSettingsRec() : record_(kRecordLength) {}

// Takes a record of another length: a longer one is cut at kRecordLength, a shorter one fills the
// front and leaves the remaining bytes as a new record has them.
SysSettingsRec::SysSettingsRec(const records::FixedRecord& record) : record_(kRecordLength) {
    const std::string& bytes = record.bytes();
    record_.setRaw(0, std::string_view(bytes).substr(0, std::min(bytes.size(), kRecordLength)));
}

std::int16_t SysSettingsRec::debugFlag() const {
    return record_.int16(f::DebugFlag.offset);
}
std::int16_t SysSettingsRec::menuCheck() const {
    return record_.int16(f::MenuCheck.offset);
}
std::string SysSettingsRec::outputDevice() const {
    return trimmed(record_, f::OutputDevice);
}
std::string SysSettingsRec::outputFile() const {
    return trimmed(record_, f::OutputFile);
}
std::string SysSettingsRec::localDir() const {
    return trimmed(record_, f::LocalDir);
}
std::string SysSettingsRec::systemDir() const {
    return trimmed(record_, f::SystemDir);
}
std::string SysSettingsRec::exitProgram() const {
    return trimmed(record_, f::ExitProgram);
}
std::string SysSettingsRec::widePlacement() const {
    return trimmed(record_, f::WidePlacement);
}
std::string SysSettingsRec::ruledLineOption() const {
    return trimmed(record_, f::RuledLineOption);
}
std::string SysSettingsRec::webSendMonth() const {
    return trimmed(record_, f::WebSendMonth);
}
std::string SysSettingsRec::webSendCount() const {
    return trimmed(record_, f::WebSendCount);
}

void SysSettingsRec::setDebugFlag(std::int16_t value) {
    record_.setInt16(f::DebugFlag.offset, value);
}
void SysSettingsRec::setMenuCheck(std::int16_t value) {
    record_.setInt16(f::MenuCheck.offset, value);
}
void SysSettingsRec::setOutputDevice(std::string_view value) {
    record_.setText(f::OutputDevice.offset, f::OutputDevice.width, value);
}
void SysSettingsRec::setOutputFile(std::string_view value) {
    record_.setText(f::OutputFile.offset, f::OutputFile.width, value);
}
void SysSettingsRec::setLocalDir(std::string_view folder) {
    setFolder(record_, f::LocalDir, folder);
}
void SysSettingsRec::setSystemDir(std::string_view folder) {
    setFolder(record_, f::SystemDir, folder);
}
void SysSettingsRec::setExitProgram(std::string_view value) {
    record_.setText(f::ExitProgram.offset, f::ExitProgram.width, value);
}
void SysSettingsRec::setWidePlacement(std::string_view value) {
    record_.setText(f::WidePlacement.offset, f::WidePlacement.width, value);
}
void SysSettingsRec::setRuledLineOption(std::string_view value) {
    record_.setText(f::RuledLineOption.offset, f::RuledLineOption.width, value);
}
void SysSettingsRec::setWebSendMonth(std::string_view value) {
    record_.setText(f::WebSendMonth.offset, f::WebSendMonth.width, value);
}
void SysSettingsRec::setWebSendCount(std::string_view value) {
    record_.setText(f::WebSendCount.offset, f::WebSendCount.width, value);
}
void SysSettingsRec::setMaintenancePassword(std::string_view value) {
    record_.setText(f::MaintenancePassword.offset, f::MaintenancePassword.width, value);
}

// With no password stored nothing matches, not even an empty entry. The stored text is compared
// without its padding, so an entry typed with extra blanks differs in length and fails.
bool SysSettingsRec::maintenancePasswordMatches(std::string_view entry) const {
    const std::string stored = trimmed(record_, f::MaintenancePassword);
    if (stored.empty() || entry.size() != stored.size())
        return false;
    unsigned char diff = 0; // compare every byte, whatever the first difference
    // Differences gather in `diff` and are not cleared by later equal bytes: 'a' against 'b' gives
    // 3, and it stays nonzero to the end.
    for (std::size_t i = 0; i < stored.size(); ++i)
        diff |= static_cast<unsigned char>(stored[i] ^ entry[i]);
    return diff == 0;
}

std::optional<SysSettingsRec> readSettingsRecord(const std::filesystem::path& file) {
    records::FixedRecord record(SysSettingsRec::kRecordLength);
    if (!records::readRecord(file, 1, record))
        return std::nullopt;
    return SysSettingsRec(record);
}

// Passes on the first kUsedLength bytes, not the whole record in memory. Failures come as
// exceptions, which the update and installer functions turn into messages.
void writeSettingsRecord(const std::filesystem::path& file, const SysSettingsRec& record) {
    records::FixedRecord used(SysSettingsRec::kUsedLength);
    used.setRaw(0, std::string_view(record.record().bytes()).substr(0, SysSettingsRec::kUsedLength));
    records::writeRecord(file, 1, used);
}

// Changes the record in place, under the same inode. The lock spans read, change and write, so two
// programs using these functions cannot overwrite each other's change; flock does not hold back a
// program that does not ask for it. `error` may be null.
bool updateSettingsRecord(const std::filesystem::path& file,
                          const std::function<void(SysSettingsRec&)>& change, std::string* error) {
    ExistingFileLock lock(file);
    if (!lock.locked()) {
        if (error)
            *error = records::fileErrorText(file, lock.error());
        return false;
    }
    // Must come after the lock: a record read earlier could lack what the previous holder wrote.
    auto record = readSettingsRecord(file);
    if (!record) {
        if (error)
            *error = "設定レコードを読めません";
        return false;
    }
    try {
        // Runs before the write, so an exception from `change` leaves the file untouched.
        change(*record);
        writeSettingsRecord(file, *record);
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return false;
    }
    return true;
}

// Like updateSettingsRecord, but a reader sees either the old file or the complete new one. The
// caller chooses the temporary name beforehand, and `staged` is called once the new file is
// complete on disk and before it takes the settings name. The lock is held until the return, so
// the rename also happens under it.
bool updateSettingsRecordStaged(const std::filesystem::path& file, std::string_view stagedName,
                                const std::function<void(SysSettingsRec&)>& change,
                                const std::function<void(const StagedSettings&)>& staged, std::string* error) {
    auto fail = [&](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    if (!isStagedSettingsName(stagedName))
        return fail("一時ファイルの名前が正しくありません");
    ExistingFileLock lock(file);
    if (!lock.locked())
        return fail(records::fileErrorText(file, lock.error()));
    auto content = lockedContent(lock);
    if (!content)
        return fail(records::fileErrorText(file, errno));
    // An empty file is refused, since padding it would turn it into a record of blanks. A short
    // but non-empty one is accepted and filled up below.
    if (content->empty())
        return fail("設定レコードを読めません");
    records::FixedRecord read(SysSettingsRec::kRecordLength);
    read.setRaw(0, std::string_view(*content).substr(0, std::min(content->size(), SysSettingsRec::kRecordLength)));
    SysSettingsRec record(read);
    try {
        change(record);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // The new file: the old one with the record's used bytes replaced (the
    // bytes after them, and any after the record, as they were).
    if (content->size() < SysSettingsRec::kUsedLength)
        content->resize(SysSettingsRec::kUsedLength, ' ');
    // The resize above guarantees that the replaced range exists, and the length stays the same,
    // so what follows the used part does not move.
    content->replace(0, SysSettingsRec::kUsedLength, record.record().bytes(), 0, SysSettingsRec::kUsedLength);

    const std::string temp(stagedName);
    // O_EXCL fails if the name already exists, so the unlinks below remove a file this call made
    // and not another writer's. Mode 0600 keeps it private until the old file's mode is set.
    const int fd = ::openat(lock.dir(), temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(records::fileErrorText(file.parent_path() / temp, errno));
    // `made` supplies the identity passed to `staged`. The fsync comes before the rename, so that
    // after a crash the settings name does not point to a file whose bytes were not yet on the
    // disk.
    struct stat made {};
    // The settings keep who may read and write them (the owner becomes us;
    // in a shared folder the group stays the folder's).
    if (::fchmod(fd, lock.held().st_mode & 0777) != 0 || !records::writeAll(fd, *content) || ::fsync(fd) != 0 ||
        ::fstat(fd, &made) != 0) {
        // Saved first, since the close and the unlink may overwrite the errno to be reported.
        const int e = errno;
        ::close(fd);
        ::unlinkat(lock.dir(), temp.c_str(), 0);
        return fail(records::fileErrorText(file, e));
    }
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlinkat(lock.dir(), temp.c_str(), 0);
        return fail(records::fileErrorText(file, e));
    }
    // The caller can note name, device and inode here; after a crash stagedSettingsState tells
    // from them whether the rename took place.
    if (staged)
        staged({temp, static_cast<std::uint64_t>(made.st_dev), static_cast<std::uint64_t>(made.st_ino)});
    // From here on the staged file may be named elsewhere (the caller's note):
    // a failed rename leaves it for the caller to remove once nothing names it.
    if (::renameat(lock.dir(), temp.c_str(), lock.dir(), lock.name().c_str()) != 0)
        return fail(records::fileErrorText(file, errno));
    ::fsync(lock.dir()); // the rename on the disk; a failure here does not undo it
    return true;
}

// Answers the third line in trimmed form. With ";", ";" and "/srv/INI/" ended by CR LF, the line
// feeds are at 2 and 5, so the third line starts at 6. No value means the file could not be read
// or has no third line; an empty string means the line is there but blank.
std::optional<std::string> readLocationFile(const std::filesystem::path& file) {
    auto content = records::readWholeFile(file);
    if (!content)
        return std::nullopt;
    std::size_t start = 0;
    for (int line = 1; line < 3; ++line) {
        std::size_t lf = content->find('\n', start);
        if (lf == std::string::npos)
            return std::nullopt;
        start = lf + 1;
    }
    if (start >= content->size())
        return std::nullopt; // no third line
    std::size_t end = content->find('\n', start);
    std::string line = content->substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    line = line.substr(first, line.find_last_not_of(' ') - first + 1);
    // The lossy conversion lets a line with bytes outside CP932 still give a text, unlike
    // folderDamage, which reports them.
    return codec::fromCp932Lossy(line);
}

void writeLocationFile(const std::filesystem::path& file, std::string_view settingsFolder) {
    // The two ";" lines put the folder on the third line, where readLocationFile looks. The
    // conversion comes before anything is created, so a folder CP932 cannot hold throws with the
    // disk unchanged.
    const std::string content = ";\r\n;\r\n" + codec::toCp932(settingsFolder) + "\r\n";
    if (file.has_parent_path()) {
        try {
            records::makeFolders(file.parent_path());
        } catch (const std::filesystem::filesystem_error&) {
            // the write below reports it
        }
    }
    records::replaceFileAtomically(file, content);
}

// Kept relative to the home folder, so one stored value serves different users; expandLocalDir
// turns it into a real path.
std::string defaultLocalDir() {
    return "~/TMV/LOCAL/";
}

// With home "/home/u", "~/TMV/LOCAL/" becomes "/home/u/TMV/LOCAL/". Anything not starting with
// "~/" comes back as stored, including a lone "~".
std::string expandLocalDir(std::string_view stored, const std::filesystem::path& home) {
    if (stored.substr(0, 2) != "~/")
        return std::string(stored);
    std::string folder = home.string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + std::string(stored.substr(2));
}

namespace {

// What is wrong with one folder field, "" when nothing.
std::string folderDamage(const records::FixedRecord& r, f::Field field, const char* label, bool homeRelative) {
    // The raw field is decoded strictly before the trimmed text is used, so bytes that are not
    // CP932 are reported as such and not as a wrong path.
    const std::string raw = r.bytes().substr(field.offset, field.width);
    try {
        codec::fromCp932(raw);
    } catch (const codec::CodecError&) {
        return std::string(label) + "にシフトJIS（CP932）ではない文字があります";
    }
    const std::string folder = r.trimmedText(field.offset, field.width);
    if (folder.empty())
        return std::string(label) + "が空です";
    // The "~/" form passes just where the caller allows it; "TMV/LOCAL/" is refused in both cases.
    const bool absolute = folder.front() == '/' || (homeRelative && folder.rfind("~/", 0) == 0);
    if (!absolute)
        return std::string(label) + "が絶対パスではありません（" + folder + "）";
    if (folder.back() != '/')
        return std::string(label) + "の末尾に / がありません（" + folder + "）";
    // The unsigned type matters: as signed chars, the bytes of Japanese text would be negative and
    // count as control characters.
    for (unsigned char c : folder)
        if (c < 0x20 || c == 0x7F)
            return std::string(label) + "に制御文字があります";
    return {};
}

} // namespace

// Reports the first damage found, the local folder before the system folder. "~/" is accepted for
// the local folder alone.
std::string settingsDamage(const SysSettingsRec& record) {
    std::string damage = folderDamage(record.record(), f::LocalDir, "ローカルフォルダ", true);
    if (damage.empty())
        damage = folderDamage(record.record(), f::SystemDir, "システムフォルダ", false);
    return damage;
}

// Three outcomes: no record when it cannot be read, a record with a damage text, or a record with
// an empty one. Callers need to look at both members.
CheckedSettings readCheckedSettings(const std::filesystem::path& file) {
    CheckedSettings checked;
    checked.record = readSettingsRecord(file);
    if (!checked.record)
        return checked;
    std::error_code ec;
    // The length is judged before the fields, so a cut-off file is reported as too short and not
    // by what its missing fields seem to hold. If the size cannot be found, the message shows 0.
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size < SysSettingsRec::kUsedLength)
        checked.damage = "設定レコードが短すぎます（" + std::to_string(ec ? 0 : size) + " バイト、" +
                         std::to_string(SysSettingsRec::kUsedLength) + " バイト必要）";
    else
        checked.damage = settingsDamage(*checked.record);
    return checked;
}

// For base "/srv/shop" this gives "/srv/shop/TMV_SVR/TMV_SYS/". Dots such as "a/../b" are resolved
// in the text alone, without looking at the disk or its links.
std::string systemDirFor(const std::filesystem::path& base) {
    return withSlash((base / "TMV_SVR" / "TMV_SYS").lexically_normal().string());
}

// Relies on the slash systemDirFor ends with: "/srv/shop/TMV_SVR/TMV_SYS/INI/".
std::string settingsDirFor(const std::filesystem::path& base) {
    return systemDirFor(base) + "INI/";
}

// Sets the numbers, texts and fillers of a new record, unused fields included, as NULs or blanks
// by field. Throws when one of the two folders does not fit its field or CP932.
SysSettingsRec installerSettings(std::string_view localDir, std::string_view systemDir) {
    SysSettingsRec rec;
    // A reference into `rec`, so the raw fills and the setters write to the same bytes.
    auto& r = rec.record();
    rec.setDebugFlag(2);
    rec.setMenuCheck(1);
    rec.setOutputDevice("LPT");
    rec.setOutputFile("TEST.TXT");
    setZeros(r, f::Filler71);
    setBlanks(r, f::MaintenancePassword);
    setBlanks(r, f::Reserved80);
    setBlanks(r, f::Reserved84);
    setZeros(r, f::Filler85);
    rec.setLocalDir(localDir);
    rec.setSystemDir(systemDir);
    setZeros(r, f::Filler597);
    setBlanks(r, f::ExitProgram);
    setBlanks(r, f::WidePlacement);
    setBlanks(r, f::Reserved922);
    setZeros(r, f::Reserved923);
    setZeros(r, f::Reserved924);
    setZeros(r, f::RuledLineOption);
    setZeros(r, f::Reserved934);
    setBlanks(r, f::Reserved939);
    setBlanks(r, f::WebSendMonth);
    rec.setWebSendCount("00000");
    setZeros(r, f::Filler952);
    setZeros(r, f::Filler1169);
    return rec;
}

// Reports failures through `message` and leaves `ok` false; settingsFile is filled in either way,
// so the caller can name it.
InstallFilesResult writeInstallerFiles(const std::filesystem::path& locationFile,
                                       const std::filesystem::path& base, const std::string& localDir) {
    InstallFilesResult result;
    const std::string settingsDir = settingsDirFor(base);
    result.settingsFile = settingsDir + std::string(kSettingsFileName);
    try {
        // Built before any folder is made, so a refused folder name leaves nothing behind on the
        // disk.
        const SysSettingsRec record = installerSettings(localDir, systemDirFor(base));
        records::makeFolders(settingsDir);
        writeSettingsRecord(result.settingsFile, record);
        // Last, so that the location file is not pointed to a new folder before its settings have
        // been written.
        writeLocationFile(locationFile, settingsDir);
    } catch (const codec::CodecError&) {
        result.message = "フォルダ名に使用できない文字があります\n" + settingsDir;
        return result;
    } catch (const std::exception& e) {
        result.message = "設定ファイルを作成できません\n" + result.settingsFile + "\n" + e.what();
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace tmv::foundation
