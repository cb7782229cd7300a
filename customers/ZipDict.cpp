#include "customers/ZipDict.h"

#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"
#include "platform/records/FixedRecord.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <fstream>
#include <stdexcept>

namespace tmv::customers {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCodeWidth = 7;
constexpr std::size_t kPrefOffset = 7, kPrefWidth = 10;
constexpr std::size_t kCityOffset = 17, kCityWidth = 32;
constexpr std::size_t kTownOffset = 49, kTownWidth = 32;

bool isSevenDigits(std::string_view code) {
    if (code.size() != kCodeWidth)
        return false;
    for (char c : code)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A field of a record: CP932 bytes decoded (bytes that are no character are
// replaced), then blanks and NULs at both ends removed.
std::string field(std::string_view record, std::size_t offset, std::size_t width) {
    if (offset >= record.size())
        return {};
    return foundation::SP_TrimBlanks(codec::fromCp932Lossy(record.substr(offset, width)));
}

} // namespace

// ---- the files ---------------------------------------------------------------

// The length in bytes of the UTF-8 character that begins `text`.
std::size_t firstCharLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text.front());
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(n, text.size());
}

std::string zipDataRecord(const ZipEntry& entry) {
    // Every reader runs city and town together, so a town wider than its field
    // lends its first characters to the room the city leaves: the whole name
    // is kept as long as both together fit 64 bytes (towns of neighbouring
    // codes often differ only at their very end).
    std::string city = entry.city;
    std::string_view town = entry.town;
    while (codec::byteWidth(town) > kTownWidth && !town.empty()) {
        const std::size_t n = firstCharLength(town);
        if (codec::byteWidth(city) + codec::byteWidth(town.substr(0, n)) > kCityWidth)
            break;
        city += town.substr(0, n);
        town.remove_prefix(n);
    }
    records::FixedRecord record(kZipDataRecordLength);
    record.setText(0, kCodeWidth, entry.code);
    record.setText(kPrefOffset, kPrefWidth, entry.prefecture);
    record.setText(kCityOffset, kCityWidth, city);
    record.setText(kTownOffset, kTownWidth, std::string(town));
    return record.bytes();
}

ZipEntry zipEntryOfRecord(std::string_view record) {
    return ZipEntry{field(record, 0, kCodeWidth), field(record, kPrefOffset, kPrefWidth),
                    field(record, kCityOffset, kCityWidth), field(record, kTownOffset, kTownWidth)};
}

void writeZipDictionary(const fs::path& folder, const std::vector<ZipEntry>& entries) {
    if (entries.size() > kZipMaxKeys)
        throw std::invalid_argument("郵便番号辞書の件数が多すぎます（最大 130000 件）");
    std::string keys, data;
    keys.reserve((entries.size() + 1) * kZipKeyRecordLength);
    data.reserve(entries.size() * kZipDataRecordLength);
    for (const ZipEntry& entry : entries) {
        if (!isSevenDigits(entry.code))
            throw std::invalid_argument("郵便番号が７桁の数字ではありません: " + entry.code);
        keys += entry.code;
        data += zipDataRecord(entry);
    }
    keys += kZipEndMarker;
    records::makeFolders(folder);
    // The data first: a reader that finds the new key file finds its data too.
    records::replaceFileAtomically(folder / kZipDataFileName, data);
    records::replaceFileAtomically(folder / kZipKeyFileName, keys);
}

// ---- the look-up ---------------------------------------------------------------

void ZipDictionary::clear() {
    keys_.clear();
    count_ = 0;
}

bool ZipDictionary::loadKeys(const fs::path& folder) {
    clear();
    // A regular file only: never through a link, never waiting on a FIFO.
    records::FileRead read = records::readRegularFileHead(folder / kZipKeyFileName, kZipMaxKeys * kZipKeyRecordLength);
    if (!read.ok())
        return false;
    std::string bytes = std::move(read.bytes);
    std::size_t n = 0;
    for (; (n + 1) * kZipKeyRecordLength <= bytes.size(); ++n)
        if (std::string_view(bytes).substr(n * kZipKeyRecordLength, kZipKeyRecordLength) == kZipEndMarker)
            break;
    bytes.resize(n * kZipKeyRecordLength);
    keys_ = std::move(bytes);
    count_ = n;
    return count_ > 0;
}

std::vector<ZipEntry> ZipDictionary::find(const fs::path& folder, std::string_view code) const {
    std::vector<ZipEntry> hits;
    std::string c(code);
    while (!c.empty() && c.front() == ' ')
        c.erase(0, 1);
    while (!c.empty() && c.back() == ' ')
        c.pop_back();
    const auto wanted = codec::tryToCp932(c);
    if (!wanted || wanted->size() > kZipKeyRecordLength || count_ == 0)
        return hits;

    // A regular file only: never through a link, never waiting on a FIFO.
    const int data = records::openRegular(folder / kZipDataFileName, O_RDONLY);
    if (data < 0)
        return hits;
    std::string record(kZipDataRecordLength, ' ');
    const std::string_view keys(keys_);
    for (std::size_t n = 0; n < count_ && hits.size() < kZipMaxHits; ++n) {
        if (keys.substr(n * kZipKeyRecordLength, wanted->size()) != *wanted)
            continue;
        // A record the data file lacks (a damaged dictionary) is no entry.
        std::fill(record.begin(), record.end(), ' ');
        const bool got = ::pread(data, record.data(), record.size(), static_cast<off_t>(n * kZipDataRecordLength)) > 0;
        if (got)
            hits.push_back(zipEntryOfRecord(record));
    }
    ::close(data);
    return hits;
}

std::string zipChoiceLine(const ZipEntry& entry) {
    const std::string first = entry.code.substr(0, std::min<std::size_t>(3, entry.code.size()));
    const std::string rest = entry.code.size() > 3 ? entry.code.substr(3, 4) : std::string();
    return first + "-" + rest + " " + entry.prefecture + entry.city + entry.town;
}

std::string zipAddress(const ZipEntry& entry, bool withPrefecture) {
    static constexpr std::string_view kOpen = "（", kClose = "）";
    std::string town = foundation::SP_TrimBlanks(entry.town);
    for (std::size_t at = town.find(kOpen); at != std::string::npos; at = town.find(kOpen, at)) {
        const std::size_t close = town.find(kClose, at);
        town.erase(at, close == std::string::npos ? std::string::npos : close + kClose.size() - at);
    }
    std::string address = withPrefecture ? foundation::SP_TrimBlanks(entry.prefecture) : std::string();
    return address + foundation::SP_TrimBlanks(entry.city) + town;
}

void SP_ZipFilesPresent(const fs::path& folder, std::string& result) {
    result = foundation::SP_FileExists(folder / kZipKeyFileName) == "ARI" &&
                     foundation::SP_FileExists(folder / kZipDataFileName) == "ARI"
                 ? "OK"
                 : "NG";
}

fs::path zipDictionaryFolder(const fs::path& localZipDir, const fs::path& programFolder) {
    std::string present;
    SP_ZipFilesPresent(localZipDir, present);
    if (present == "OK" || programFolder.empty())
        return localZipDir;
    SP_ZipFilesPresent(programFolder, present);
    return present == "OK" ? programFolder : localZipDir;
}

ZipDictionary& zipDictionary() {
    static ZipDictionary dictionary;
    return dictionary;
}

} // namespace tmv::customers
