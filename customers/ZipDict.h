// The postal-code dictionary: two files of fixed records without header in
// the local folder's ZIP/ (entry n is record n of both), read only.
//
//   クス郵便番号KEY.QXS  record length 7: the seven digits of entry n; after
//                        the last entry one record "9999999" as end marker.
//   クス郵便番号DAT.QXS  record length 81: code (7), prefecture (10), city (32),
//                        town (32), CP932 texts, left-aligned and blank-padded.
//                        City and town are always read run together: a town
//                        wider than 32 bytes begins in the room the city
//                        leaves in its field.
//
// The look-up keeps the key table in memory from its first load to the end
// of the program, compares the typed code with the beginning of every key and
// reads the data records of the matches only. Several matches are offered in
// the choice window FRM_QXZIP.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::customers {

inline constexpr const char* kZipKeyFileName = "クス郵便番号KEY.QXS";
inline constexpr const char* kZipDataFileName = "クス郵便番号DAT.QXS";
inline constexpr std::size_t kZipKeyRecordLength = 7;
inline constexpr std::size_t kZipDataRecordLength = 81;
inline constexpr std::string_view kZipEndMarker = "9999999";
// At most this many key records are read.
inline constexpr std::size_t kZipMaxKeys = 130000;
// At most this many matches of one look-up are kept.
inline constexpr std::size_t kZipMaxHits = 9999;

inline constexpr std::string_view kMsgZipNoData = "郵便番号用データが準備されていません";

// One entry, texts trimmed of blanks and NULs.
struct ZipEntry {
    std::string code;       // seven digits
    std::string prefecture; // at most 10 bytes in the file
    std::string city;       // at most 32 bytes
    std::string town;       // at most 32 bytes

    bool operator==(const ZipEntry&) const = default;
};

// ---- the files -------------------------------------------------------------

// Writes both files into `folder` (created when missing), each replaced as a
// whole. A long town is kept whole in the room city and town have together;
// only what is wider still is cut, without splitting a character.
// Throws codec::CodecError for a text that CP932 cannot hold, std::invalid_argument
// for a code that is not seven digits or more than 130000 entries, and
// records::RecordError when a file cannot be written.
void writeZipDictionary(const std::filesystem::path& folder, const std::vector<ZipEntry>& entries);

// The data record of an entry, and an entry read back from one.
std::string zipDataRecord(const ZipEntry& entry);
ZipEntry zipEntryOfRecord(std::string_view record);

// ---- the look-up without windows ---------------------------------------------

class ZipDictionary {
public:
    // Reads the key file of `folder` (up to the end marker, at most 130000
    // records). False when it cannot be read or holds no entry.
    bool loadKeys(const std::filesystem::path& folder);
    bool loaded() const { return count_ > 0; }
    std::size_t count() const { return count_; }
    void clear();

    // The entries whose code begins with `code` (blanks at its ends removed),
    // in file order, at most 9999, read from the data file of `folder`. An
    // empty code matches every entry; a code longer than seven characters
    // matches none.
    std::vector<ZipEntry> find(const std::filesystem::path& folder, std::string_view code) const;

private:
    std::string keys_; // count_ records of 7 bytes
    std::size_t count_ = 0;
};

// One line of the choice window: "123-4567 " and prefecture, city and town
// run together.
std::string zipChoiceLine(const ZipEntry& entry);

// The address a look-up puts into an address box: the prefecture when asked
// for, then city and town, blanks trimmed. A note in brackets in the town
// (a range such as "（１～１９丁目）", also one cut short by the field's
// length) tells the codes apart in the choice window and is left out here:
// it is no part of an address.
std::string zipAddress(const ZipEntry& entry, bool withPrefecture);

// ---- the module of the screens ---------------------------------------------------

// "OK" when both files are in the folder, else "NG".
void SP_ZipFilesPresent(const std::filesystem::path& folder, std::string& result);

// The folder whose dictionary the look-up uses: the local copy (`localZipDir`,
// made by the first run) when both files are there, else the program folder
// when it holds both (a dictionary made after the installation), else the
// local folder (the look-up then says that there is no dictionary).
std::filesystem::path zipDictionaryFolder(const std::filesystem::path& localZipDir,
                                          const std::filesystem::path& programFolder);

// Looks a postal code (or its first digits, without hyphen) up in the
// dictionary of `folder`. result "OK": ZipChosen() holds the entry (one match
// at once, or the one chosen among several); "NG": no entry, or no dictionary
// (then "郵便番号用データが準備されていません" was shown); "CAN": the choice window
// was closed. The key table is loaded, behind the wait window FRM_ZipInit, by
// the first look-up that finds both files.
void SP_ZipLookup(const std::filesystem::path& folder, std::string_view code, std::string& result);

// The entry of the last look-up that answered "OK".
const ZipEntry& ZipChosen();

// The dictionary of this program run (its key table).
ZipDictionary& zipDictionary();

} // namespace tmv::customers
