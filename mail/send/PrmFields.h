// The fields of a remembered-values record (TMVL020.PRM and .PR2,
// WBXL020.PRM) named once, as a table of offset, width and member, for both
// its reading and its writing (through mail/prepare/PrmFile.h).
//
// Reading costs one read of record 1; a missing or short file leaves the
// values as they are and says so. Writing is writePrmRecord's: the bytes no
// field covers keep what the file held; a text CP932 cannot hold, or a failed
// write, comes back as the Japanese reason.
#pragma once

#include "foundation/TextUtil.h"
#include "mail/prepare/PrmFile.h"
#include "platform/records/FixedRecord.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tmv::mail {

template <class Rec> struct PrmField {
    std::size_t offset;
    std::size_t width;
    std::string Rec::*member;
    bool trimmed = true; // read without the blanks around it (else as stored)
};

// Fills `values` from record 1 of `file`; false (nothing changed) when the
// file has no whole record.
template <class Rec, std::size_t N>
bool readPrmFields(const std::filesystem::path& file, std::size_t length, const PrmField<Rec> (&fields)[N],
                   Rec& values) {
    records::FixedRecord record(length);
    if (!records::readRecord(file, 1, record))
        return false;
    for (const auto& f : fields) {
        std::string text = record.text(f.offset, f.width);
        values.*f.member = f.trimmed ? foundation::SP_TrimBlanks(text) : std::move(text);
    }
    return true;
}

// Writes the fields into record 1 of `file`, each cut to its width. "" when
// written, else the reason.
template <class Rec, std::size_t N>
std::string writePrmFields(const std::filesystem::path& file, std::size_t length, std::string_view name,
                           const PrmField<Rec> (&fields)[N], const Rec& values) {
    return writePrmRecord(file, length, name, [&](records::FixedRecord& record) {
        for (const auto& f : fields)
            putCut(record, f.offset, f.width, values.*f.member);
    });
}

} // namespace tmv::mail
