/*
 * Converts an extraction condition record to and from its stored bytes, gives it starting values,
 * repairs it and compares it with another. Saving encodes the slots, lays them over the start of
 * the existing file content and replaces the file. Loading empties the slots, decodes the file
 * and, for tagged files, falls back to the cleared record of the purpose. None of the loading
 * functions normalises what it read, so a caller that accepts older records has to call
 * normaliseExtractCond itself.
 */
#include "extraction/ExtractCondRec.h"

#include "extraction/ExtractError.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "platform/records/FixedRecord.h"

#include <system_error>

namespace tmv::extraction {
namespace {

// The 22 modes that every record since the first version holds; a record that
// lacks one of them is reset as a whole by the normalisation.
constexpr std::array<int, 22> kOlderModes = {1,  4,  6,  10, 13, 15, 17, 20, 33, 36, 38,
                                             41, 44, 47, 51, 54, 57, 59, 62, 64, 66, 69};

// The mode slots themselves are not flags: classification 1 has its mode at 77 and flags at 78 to
// 97, and 98 is already the next mode.
bool isFlagSlot(int index) {
    if (index >= slot::kBirthMonthFirst && index < slot::kBirthMonthFirst + 12)
        return true;
    if (index >= slot::kMailKindPc && index <= slot::kMailKindUnset)
        return true;
    for (int mode : slot::kClassMode)
        if (index > mode && index <= mode + slot::kClassItems)
            return true;
    return false;
}

// A slot holding only blanks counts as empty too, not just one of length zero.
bool modeEmpty(const ExtractCondRec& cond, int index) {
    return foundation::SP_TrimBlanks(cond[index]).empty();
}

std::optional<std::string> readExisting(const std::filesystem::path& file) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(file, ec);
    if (!exists)
        return std::nullopt;
    auto bytes = records::readWholeFile(file);
    if (!bytes)
        throw ExtractError("条件ファイルを読めません。\n" + file.string());
    return bytes;
}

void storeRecord(const std::filesystem::path& file, const ExtractCondRec& cond) {
    // Encoding comes before any file access, so a text that cannot be stored stops the save with
    // the file untouched.
    const std::string record = encodeExtractCond(cond);
    std::string content = readExisting(file).value_or(std::string());
    if (content.size() < record.size())
        content.resize(record.size());
    // Only the leading bytes are overwritten: with a 700-byte record, a 9000-byte file keeps its
    // last 8300 bytes. Remains of a longer earlier record may follow the new one; decoding stops
    // after the last slot and never reaches them.
    content.replace(0, record.size(), record);
    try {
        records::replaceFileAtomically(file, content);
    } catch (const std::exception& e) {
        throw ExtractError("条件ファイルを保存できません。\n" + file.string() + "\n" + e.what());
    }
}

} // namespace

std::string_view purposeCode(Purpose purpose) {
    switch (purpose) {
    case Purpose::DM:
        return "DM";
    case Purpose::EL:
        return "EL";
    case Purpose::P1:
        return "P1";
    case Purpose::None:
        break;
    }
    return "";
}

void resetExtractCond(ExtractCondRec& cond) {
    // Starts at 1 so that the tag survives; readExtractCond relies on this to leave slot 0 as it
    // was read.
    for (std::size_t i = 1; i < kExtractCondSlots; ++i)
        cond.slots[i].clear();
    for (int mode : kOlderModes)
        cond[mode] = kModeNotUsed;
    cond[slot::kMailKindMode] = kModeNotUsed;
    cond[slot::kMemoMode] = kModeNotUsed;
    cond[slot::kSex] = "1";
    cond[slot::kDmConsent] = "1";
    cond[slot::kMailConsent] = "1";
    for (int i = 0; i < 12; ++i)
        cond[slot::kBirthMonthFirst + i] = kFlagOff;
    for (int i = slot::kMailKindPc; i <= slot::kMailKindUnset; ++i)
        cond[i] = kFlagOff;
    for (int mode : slot::kClassMode) {
        cond[mode] = kModeNotUsed;
        for (int i = 1; i <= slot::kClassItems; ++i)
            cond[mode + i] = kFlagOff;
    }
}

void clearExtractCond(ExtractCondRec& cond, Purpose purpose) {
    resetExtractCond(cond);
    // The presets must follow the reset, which would set the consent mode back to "1". P1 and None
    // get the plain reset.
    if (purpose == Purpose::DM) {
        cond[slot::kDmConsentMode] = kModeAndAlso;
        cond[slot::kDmConsent] = "1";
    } else if (purpose == Purpose::EL) {
        cond[slot::kMailConsentMode] = kModeAndAlso;
        cond[slot::kMailConsent] = "1";
    }
}

void normaliseExtractCond(ExtractCondRec& cond) {
    bool olderMissing = false;
    for (int mode : kOlderModes)
        olderMissing = olderMissing || modeEmpty(cond, mode);
    if (olderMissing) {
        resetExtractCond(cond);
        // The reset has already filled the newer conditions as well, so nothing is left to repair.
        return;
    }
    if (modeEmpty(cond, slot::kMailKindMode)) {
        cond[slot::kMailKindMode] = kModeNotUsed;
        for (int i = slot::kMailKindPc; i <= slot::kMailKindUnset; ++i)
            cond[i] = kFlagOff;
    }
    if (modeEmpty(cond, slot::kMemoMode)) {
        cond[slot::kMemoMode] = kModeNotUsed;
        cond[slot::kMemo].clear();
    }
    // Each classification is judged alone: one with a mode keeps its flags even when its neighbour
    // is filled in here.
    for (int mode : slot::kClassMode) {
        if (!modeEmpty(cond, mode))
            continue;
        cond[mode] = kModeNotUsed;
        for (int i = 1; i <= slot::kClassItems; ++i)
            cond[mode + i] = kFlagOff;
    }
}

std::string encodeExtractCond(const ExtractCondRec& cond) {
    records::FixedRecord record(kExtractCondRecordLength);
    // Each slot is written where the previous one ended. The length prefixes alone take 322 bytes
    // (161 times 2), leaving 7870 of the 8192 for text.
    std::size_t offset = 0;
    for (std::size_t i = 0; i < kExtractCondSlots; ++i) {
        try {
            record.setLengthPrefixedText(offset, cond.slots[i]);
        } catch (const codec::CodecError&) {
            throw ExtractError("条件に保存できない文字があります：" +
                               codec::firstUnrepresentable(cond.slots[i]));
        } catch (const records::RecordError&) {
            throw ExtractError("条件が長すぎて保存できません。");
        }
    }
    return record.raw(0, offset);
}

bool decodeExtractCond(std::string_view bytes, ExtractCondRec& cond) {
    records::FixedRecord record(kExtractCondRecordLength);
    // Bytes past the first record are ignored. A shorter file gives a shorter head, and the checks
    // below measure against that, not against the full-length buffer.
    const std::string_view head = bytes.substr(0, kExtractCondRecordLength);
    record.setRaw(0, head);
    // A slot whose length or text lies past the end of a short file is damage,
    // not data.
    std::size_t offset = 0;
    for (std::size_t i = 0; i < kExtractCondSlots; ++i) {
        try {
            if (offset + 2 > head.size())
                return false;
            cond.slots[i] = record.lengthPrefixedText(offset);
            // The slot is assigned before this test, so a failed decode leaves the earlier slots
            // and possibly this one filled.
            if (offset > head.size())
                return false;
        } catch (const records::RecordError&) {
            return false;
        }
    }
    return true;
}

void writeExtractCond(const std::filesystem::path& file, ExtractCondRec& cond) {
    // The tag goes into a copy first; if storing throws, the caller's record is unchanged.
    ExtractCondRec tagged = cond;
    tagged[slot::kTag] = kExtractCondTag;
    storeRecord(file, tagged);
    cond[slot::kTag] = kExtractCondTag;
}

void writeExtractCondUntagged(const std::filesystem::path& file, const ExtractCondRec& cond) {
    storeRecord(file, cond);
}

bool readExtractCondUntagged(const std::filesystem::path& file, ExtractCondRec& cond) {
    // Without this, a missing file or a decode that stops early would leave values of the previous
    // record in place.
    for (auto& s : cond.slots)
        s.clear();
    auto bytes = readExisting(file);
    if (!bytes)
        return false;
    return decodeExtractCond(*bytes, cond);
}

bool readExtractCond(const std::filesystem::path& file, ExtractCondRec& cond, Purpose purpose) {
    const bool read = readExtractCondUntagged(file, cond);
    if (read && cond[slot::kTag] == kExtractCondTag)
        return true;
    // Also discards the slots that a damaged record yielded before decoding failed.
    clearExtractCond(cond, purpose);
    return false;
}

bool sameExtractCond(const ExtractCondRec& before, const ExtractCondRec& after) {
    // Modes are compared as text, so an empty mode differs from "1" although neither selects
    // anything; normalise both records first if one may be old.
    for (int i = 1; i < static_cast<int>(kExtractCondSlots); ++i) {
        if (i == slot::kFirstVisitMonths || i == slot::kLastVisitMonths)
            continue;
        if (isFlagSlot(i)) {
            if (foundation::numericValue(before[i]) != foundation::numericValue(after[i]))
                return false;
        } else if (before[i] != after[i]) {
            return false;
        }
    }
    return true;
}

} // namespace tmv::extraction
