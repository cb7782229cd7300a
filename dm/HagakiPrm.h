// HAGAKI.PRM in the local folder: the address print dialog's last settings
// (record 1 of 4096 bytes, of which 431 are used; CP932 fixed-width text
// fields). Template files carry the same record with the tag "HAGA_VR1".
//
// Reading never fails: a missing, unreadable or foreign file gives the
// defaults, and every value read is clamped to its field's range, so a
// damaged file cannot give a 0-point font or a shift off the card. Writing
// keeps the reserved bytes as the file held them and answers false when the
// file cannot be written (the caller says so once and carries on).
#pragma once

#include <filesystem>
#include <string>

namespace tmv::dm {

struct PostcardPrintSettings {
    int addressCount = 0; // of the current run, never stored
    std::string fontName = "ＭＳ 明朝";
    int rangeMode = 1, first = 1, last = 0, hShiftDir = 1;
    float hShift = 0;
    int vShiftDir = 1;
    float vShift = 0;
    int dash = 1, sender = 1, member = 1, startRow = 1, startColumn = 1, frames = 2, direction = 1, sizeMode = 1;
    float addrPt = 16, namePt = 24;
};

inline constexpr std::string_view kHagakiTag = "HAGA_VR2", kHagakiTemplateTag = "HAGA_VR1";

struct HagakiRun {
    int addressCount = 0;
    bool labels = false;
    int sheetRows = 6, sheetAcross = 2;
};

PostcardPrintSettings hagakiDefaults(const HagakiRun& run);
// Parses the record's bytes (CP932); a wrong tag gives the defaults.
PostcardPrintSettings parseHagakiRecord(const std::string& cp932Record, const HagakiRun& run,
                                        std::string_view tag = kHagakiTag);
PostcardPrintSettings SP_LoadHagakiPrm(const std::filesystem::path& file, const HagakiRun& run);
// The record with the settings written over `old` (the reserved bytes kept).
std::string formatHagakiRecord(const PostcardPrintSettings& s, std::string old, std::string_view tag = kHagakiTag);
bool SP_SaveHagakiPrm(const std::filesystem::path& file, const PostcardPrintSettings& s);

} // namespace tmv::dm
