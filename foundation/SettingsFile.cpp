#include "foundation/SettingsFile.h"

#include "foundation/SysStartUp.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tmv::foundation {
namespace {

namespace f = settings_field;

std::string trimmed(const records::FixedRecord& r, f::Field field) {
    return r.trimmedText(field.offset, field.width);
}

void setZeros(records::FixedRecord& r, f::Field field) {
    r.setRaw(field.offset, std::string(field.width, '\0'));
}
void setBlanks(records::FixedRecord& r, f::Field field) {
    r.setRaw(field.offset, std::string(field.width, ' '));
}

void setFolder(records::FixedRecord& r, f::Field field, std::string_view folder) {
    if (codec::byteWidth(folder) > field.width)
        throw records::RecordError("フォルダ名が長すぎます（" + std::to_string(field.width) +
                                   "バイトまで）: " + std::string(folder));
    codec::toCp932(folder); // refuses what CP932 cannot hold
    r.setText(field.offset, field.width, folder);
}

std::string withSlash(std::string text) {
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

// An exclusive flock on an existing file, held for the life of the object.
class ExistingFileLock {
public:
    explicit ExistingFileLock(const std::filesystem::path& file) {
        fd_ = records::openRegular(file, O_RDWR); // never a link, never waits on a FIFO
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = errno;
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~ExistingFileLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ExistingFileLock(const ExistingFileLock&) = delete;
    ExistingFileLock& operator=(const ExistingFileLock&) = delete;
    bool locked() const { return fd_ >= 0; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

} // namespace

SysSettingsRec::SysSettingsRec() : record_(kRecordLength) {}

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

bool SysSettingsRec::maintenancePasswordMatches(std::string_view entry) const {
    const std::string stored = trimmed(record_, f::MaintenancePassword);
    if (stored.empty() || entry.size() != stored.size())
        return false;
    unsigned char diff = 0; // compare every byte, whatever the first difference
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

void writeSettingsRecord(const std::filesystem::path& file, const SysSettingsRec& record) {
    records::FixedRecord used(SysSettingsRec::kUsedLength);
    used.setRaw(0, std::string_view(record.record().bytes()).substr(0, SysSettingsRec::kUsedLength));
    records::writeRecord(file, 1, used);
}

bool updateSettingsRecord(const std::filesystem::path& file,
                          const std::function<void(SysSettingsRec&)>& change, std::string* error) {
    ExistingFileLock lock(file);
    if (!lock.locked()) {
        if (error)
            *error = std::strerror(lock.error());
        return false;
    }
    auto record = readSettingsRecord(file);
    if (!record) {
        if (error)
            *error = "設定レコードを読めません";
        return false;
    }
    try {
        change(*record);
        writeSettingsRecord(file, *record);
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return false;
    }
    return true;
}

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
    return codec::fromCp932Lossy(line);
}

void writeLocationFile(const std::filesystem::path& file, std::string_view settingsFolder) {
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

std::string defaultLocalDir() {
    return "~/TMV/LOCAL/";
}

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
    const std::string raw = r.bytes().substr(field.offset, field.width);
    try {
        codec::fromCp932(raw);
    } catch (const codec::CodecError&) {
        return std::string(label) + "にシフトJIS（CP932）ではない文字があります";
    }
    const std::string folder = r.trimmedText(field.offset, field.width);
    if (folder.empty())
        return std::string(label) + "が空です";
    const bool absolute = folder.front() == '/' || (homeRelative && folder.rfind("~/", 0) == 0);
    if (!absolute)
        return std::string(label) + "が絶対パスではありません（" + folder + "）";
    if (folder.back() != '/')
        return std::string(label) + "の末尾に / がありません（" + folder + "）";
    for (unsigned char c : folder)
        if (c < 0x20 || c == 0x7F)
            return std::string(label) + "に制御文字があります";
    return {};
}

} // namespace

std::string settingsDamage(const SysSettingsRec& record) {
    std::string damage = folderDamage(record.record(), f::LocalDir, "ローカルフォルダ", true);
    if (damage.empty())
        damage = folderDamage(record.record(), f::SystemDir, "システムフォルダ", false);
    return damage;
}

CheckedSettings readCheckedSettings(const std::filesystem::path& file) {
    CheckedSettings checked;
    checked.record = readSettingsRecord(file);
    if (!checked.record)
        return checked;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size < SysSettingsRec::kUsedLength)
        checked.damage = "設定レコードが短すぎます（" + std::to_string(ec ? 0 : size) + " バイト、" +
                         std::to_string(SysSettingsRec::kUsedLength) + " バイト必要）";
    else
        checked.damage = settingsDamage(*checked.record);
    return checked;
}

std::string systemDirFor(const std::filesystem::path& base) {
    return withSlash((base / "TMV_SVR" / "TMV_SYS").lexically_normal().string());
}

std::string settingsDirFor(const std::filesystem::path& base) {
    return systemDirFor(base) + "INI/";
}

SysSettingsRec installerSettings(std::string_view localDir, std::string_view systemDir) {
    SysSettingsRec rec;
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

InstallFilesResult writeInstallerFiles(const std::filesystem::path& locationFile,
                                       const std::filesystem::path& base, const std::string& localDir) {
    InstallFilesResult result;
    const std::string settingsDir = settingsDirFor(base);
    result.settingsFile = settingsDir + std::string(kSettingsFileName);
    try {
        const SysSettingsRec record = installerSettings(localDir, systemDirFor(base));
        records::makeFolders(settingsDir);
        writeSettingsRecord(result.settingsFile, record);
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
