// Key files: the result of an extraction run as a file of 48-byte records, one
// per chosen customer in ascending member-number order, and the work tables
// that a consuming program builds from one.
//
// ExtractKeyRec: bytes 0-6 the member number (left-aligned, blank-padded),
// byte 7 a blank, bytes 8-21 the time stamp "YYYYMMDDHHMMSS" at which the
// record was written, bytes 22-47 blanks. Record n starts at byte (n-1) * 48.
//
// WorkKeyTable: for a base name chosen by the consumer, the key table
// "<base>_1" (TmpKaiBan, primary key FRMKEY, one row per record of the key
// file) and the result table "<base>_2" (every column of the customer master,
// one row per customer both in the key table and in the master).
#pragma once

#include "platform/db/Database.h"
#include "platform/records/FileOps.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::extraction {

inline constexpr std::size_t kExtractKeyRecLength = 48;

// Member numbers are compared in one form on both sides: without the
// trailing blanks that older data or other tools pad a stored number with
// ("120" and "120    " name one member). The key files' readers drop them;
// every comparison of a stored number with a key goes through these.
//
// The SQL condition that the stored column `stored` names the member `key`
// (an expression of a number without trailing blanks, such as a key table's
// TmpKaiBan); the range keeps the index of `stored` usable.
std::string sameMemberSql(std::string_view stored, std::string_view key);
// The SQL condition that the stored column names a member of the key table
// `keyTable` (its name as the statement writes it).
std::string memberInKeysSql(std::string_view stored, std::string_view keyTable);

// One record as its 48 CP932 bytes.
std::string formatExtractKeyRec(std::string_view memberNo, std::string_view stamp);

// Builds the content of a key file record by record and replaces the file
// through a temporary file in one step, so that a reader never finds a part of
// a result. Nothing is written under the file's name until `save`. A key file
// is derived data: it is not synced to the disk (a power cut right after a run
// may leave the old or an empty file; the next run makes it again).
//
// Made with the file's name, the writer streams: the records go in blocks of
// 64 KiB into a temporary file beside it (".<name>.XXXXXX", held locked), so
// that a result of any size touches 64 KiB of memory, not 48 bytes a member;
// the temporary is removed unless saved. Without a name the content is kept
// in memory until `save`.
class ExtractKeyFileWriter {
public:
    // `now` answers "YYYYMMDDHHMMSS"; it is asked for every record.
    explicit ExtractKeyFileWriter(std::function<std::string()> now);
    ExtractKeyFileWriter(std::function<std::string()> now, std::filesystem::path file);
    ~ExtractKeyFileWriter();
    ExtractKeyFileWriter(const ExtractKeyFileWriter&) = delete;
    ExtractKeyFileWriter& operator=(const ExtractKeyFileWriter&) = delete;
    void reserve(std::int64_t records);
    void add(std::string_view memberNo);
    // Drops every record added so far (a streaming writer empties its
    // temporary), so that the result can be written again from the start.
    void restart();
    std::int64_t count() const { return count_; }
    // Throws ExtractError when the file cannot be written; an older file is
    // then left as it was. A streaming writer saves only under its own name.
    void save(const std::filesystem::path& file);

private:
    void flushBlock();

    std::function<std::string()> now_;
    std::string stamp_; // the last time stamp and the record's part after the member number
    std::string tail_;
    std::string content_;
    std::int64_t count_ = 0;
    // Streaming: the file and its temporary, made under the folder's handle.
    std::filesystem::path file_;
    std::optional<records::StagedFile> staged_;
};

// The number of records of a key file: 0 for a missing file, which is not
// created. Throws ExtractError when the file exists but cannot be read or does
// not hold whole records.
std::int64_t countExtractKeys(const std::filesystem::path& file);
// The member numbers of a key file in file order, each without the blanks
// that pad it to seven characters (the form the customer master holds). A
// missing file gives none. Errors as countExtractKeys.
std::vector<std::string> readExtractKeys(const std::filesystem::path& file);

// Makes the key table anew from the key file and answers the number of its
// records; the member numbers go in as readExtractKeys gives them, so that
// they compare equal with the master's. Throws ExtractError for a damaged key file or a member number that
// occurs twice; the work database is then left as it was.
std::int64_t extractKeyToTable(db::Database& work, const std::filesystem::path& keyFile,
                               std::string_view keyTable);
// Makes the result table anew from the key table and the customer master.
void joinExtractKeyM1(db::Database& work, std::string_view keyTable, std::string_view resultTable);

struct WorkKeyTable {
    std::string base;

    std::string keyTable() const { return base + "_1"; }
    std::string resultTable() const { return base + "_2"; }
    // Both tables from the key file; answers the number of its records.
    std::int64_t build(db::Database& work, const std::filesystem::path& keyFile) const;
};

} // namespace tmv::extraction
