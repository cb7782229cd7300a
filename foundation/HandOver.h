// The hand-over record `Fctykn1.SYS` in the local folder: the parameters a
// program passes to the print, list or Excel program it starts.
//
// Record 1 of record length 4096: the slots one after another, each a 16-bit
// little-endian byte count followed by that many CP932 bytes (no terminator);
// nothing is written after the last slot. The common form has 25 slots, the
// extended form (Excel front ends to their list generators) 35. Slots 0 to 3
// mean the same for every pair: program to restart, output device ("SCR",
// "LPT", ...), open mode ("OUT"), the settings' output file name.
//
// A reader takes as many slots from the start as its own form has (the print
// programs 23, the mail-sending chain 25, the list generators 35).
#pragma once

#include "foundation/Chaining.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tmv::foundation {

inline constexpr std::string_view kHandOverName = "Fctykn1.SYS";
inline constexpr std::size_t kHandOverRecordLength = 4096;

struct HandOverRec {
    static constexpr std::size_t kSlots = 25;
    std::array<std::string, kSlots> slot; // UTF-8
};

struct HandOverRecExt {
    static constexpr std::size_t kSlots = 35;
    // Slots 0 to 22 single strings, 23 to 32 a group of ten, then 33 and 34.
    std::array<std::string, kSlots> slot; // UTF-8
    // Member n (1 to 10) of the group.
    std::string& group(std::size_t n) { return slot.at(22 + n); }
    const std::string& group(std::size_t n) const { return slot.at(22 + n); }
};

// The records the program keeps for its whole run.
HandOverRec& handOverRec();
HandOverRecExt& handOverRecExt();

// Empties slots 0 to 16; slots 17 to 24 keep their values.
void SP_ClearHandOver(HandOverRec& record = handOverRec());
// Empties every slot except slot 21, which the caller sets on every hand-over.
void SP_ClearFctykn1Ext(HandOverRecExt& record = handOverRecExt());

enum class HandOverIo {
    Ok,
    TooLong,          // the slots need more than 4096 bytes: nothing written
    NotRepresentable, // a slot holds text CP932 cannot hold: nothing written
    Damaged,          // a byte count runs past the data read
    Failed,           // the file cannot be written or read
};

// The bytes of a record (counts and texts). Throws codec::CodecError, or
// records::RecordError for a slot of more than 65535 bytes.
std::string encodeHandOver(std::span<const std::string> slots);

// Writes the slots as record 1 (only the bytes of the slots), creating the
// file when missing.
HandOverIo writeHandOverFile(const std::filesystem::path& file, std::span<const std::string> slots,
                             std::string* error = nullptr);
// Reads slots.size() slots from the start of record 1. A missing file, or a
// record that ends before a slot, leaves those slots empty; never creates the
// file.
HandOverIo readHandOverFile(const std::filesystem::path& file, std::span<std::string> slots,
                            std::string* error = nullptr);

// In the local folder of Sys(). "OK", or "NG" after a message.
std::string SP_WriteHandOver(const HandOverRec& record = handOverRec());
std::string SP_WriteFctykn1Ext(const HandOverRecExt& record = handOverRecExt());
// The callee's read after its start-up: `slotCount` slots of the common form
// (23 for print programs, 25 for the mail-sending chain); the other slots are
// emptied. "OK", or "NG" after a message.
std::string SP_ReadHandOver(HandOverRec& record = handOverRec(), std::size_t slotCount = HandOverRec::kSlots);
std::string SP_ReadFctykn1Ext(HandOverRecExt& record = handOverRecExt());

// Hand-over style start: the target must be startable (else
// "ｴﾗｰ53:<code>がありません" and "NG"); the record is written ("NG" after a
// message when it cannot be); `leave` runs (close the databases and files,
// unload the forms); the target starts and this process ends. No return entry
// is written and the marker stays in place. Answers only "NG".
std::string SP_StartHandOverStyle(std::string_view target, const HandOverRec& record,
                                  const LeaveSteps& leave = {});
std::string SP_StartHandOverStyle(std::string_view target, const HandOverRecExt& record,
                                  const LeaveSteps& leave = {});

} // namespace tmv::foundation
