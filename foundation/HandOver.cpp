/*
 * Passes string parameters from one program to the next through one file in the local folder. A
 * start first checks the target, then writes the slots, and only then runs the caller's leave
 * steps and ends the process, so a failure before that point leaves the calling program running.
 * On the other side the read functions fill a record from the same file. The file functions answer
 * a HandOverIo value; the SP_ reads and writes turn it into "OK", or into a message box and "NG".
 */
#include "foundation/HandOver.h"

#include "platform/codec/Cp932.h"
#include "platform/process/Programs.h"
#include "platform/records/FileOps.h"
#include "platform/records/FixedRecord.h"

#include <algorithm>

namespace tmv::foundation {
namespace {

namespace fs = std::filesystem;

fs::path handOverFile() {
    const std::string& local = Sys().paths.LocalDir;
    if (local.empty())
        return {};
    // Plain concatenation, so LocalDir has to end with its separator. An empty LocalDir gives an
    // empty path, which writeSlots and readSlots report as Failed without touching a file.
    return local + std::string(kHandOverName);
}

std::string ioMessage(HandOverIo io, const fs::path& file, const std::string& error) {
    switch (io) {
    case HandOverIo::Ok:
        return {};
    case HandOverIo::TooLong:
        return "引き渡しデータが長すぎます（" + std::to_string(kHandOverRecordLength) +
               "バイトを超えています）";
    case HandOverIo::NotRepresentable:
        return "引き渡しデータに使用できない文字があります";
    case HandOverIo::Damaged:
        return "引き渡しファイル " + file.string() + " が壊れています";
    case HandOverIo::Failed:
        break;
    }
    return "引き渡しファイル " + file.string() + " を使用できません\n" + error;
}

std::string writeSlots(std::span<const std::string> slots) {
    const fs::path file = handOverFile();
    std::string error;
    HandOverIo io = file.empty() ? HandOverIo::Failed : writeHandOverFile(file, slots, &error);
    if (io == HandOverIo::Ok)
        return "OK";
    ui::showMessage(ioMessage(io, file, error), ui::Buttons::Ok, ui::Icon::Critical);
    return "NG";
}

std::string readSlots(std::span<std::string> slots) {
    const fs::path file = handOverFile();
    std::string error;
    HandOverIo io = file.empty() ? HandOverIo::Failed : readHandOverFile(file, slots, &error);
    if (io == HandOverIo::Ok)
        return "OK";
    ui::showMessage(ioMessage(io, file, error), ui::Buttons::Ok, ui::Icon::Critical);
    return "NG";
}

template <typename Record>
std::string startHandOverStyle(std::string_view target, const Record& record, const LeaveSteps& leave) {
    std::string program(target);
    // Trims blanks at both ends: in " AB " the last non-blank is at 2, so erasing from 3 and then
    // the first character leaves "AB". With blanks alone npos + 1 wraps to 0 and the whole string
    // goes.
    program.erase(program.find_last_not_of(' ') + 1);
    program.erase(0, program.find_first_not_of(' '));
    if (process::checkProgram(program) != process::StartResult::Started) {
        ui::showMessage(programMissingMessage(program));
        return "NG";
    }
    if (writeSlots(record.slot) != "OK")
        return "NG";
    // The leave steps come after the last check that can answer "NG", because the caller could not
    // carry on with its databases closed and its forms unloaded. Either step may be empty.
    if (leave.close)
        leave.close();
    if (leave.unloadForms)
        leave.unloadForms();
    SP_RunProgramAndEnd(program);
    process::endProcess(1);
}

} // namespace

HandOverRec& handOverRec() {
    static HandOverRec record;
    return record;
}

HandOverRecExt& handOverRecExt() {
    static HandOverRecExt record;
    return record;
}

void SP_ClearHandOver(HandOverRec& record) {
    for (std::size_t i = 0; i <= 16; ++i)
        record.slot[i].clear();
}

void SP_ClearFctykn1Ext(HandOverRecExt& record) {
    for (std::size_t i = 0; i < HandOverRecExt::kSlots; ++i)
        if (i != 21)
            record.slot[i].clear();
}

std::string encodeHandOver(std::span<const std::string> slots) {
    std::string bytes;
    for (const auto& s : slots) {
        const std::string text = codec::toCp932(s);
        if (text.size() > 0xFFFF)
            throw records::RecordError("引き渡しデータが長すぎます");
        // Low byte first: a text of 300 bytes gets the count bytes 0x2C 0x01. An empty slot still
        // costs its two, so 25 empty slots make 50 bytes.
        bytes += static_cast<char>(text.size() & 0xFF);
        bytes += static_cast<char>(text.size() >> 8);
        bytes += text;
    }
    return bytes;
}

HandOverIo writeHandOverFile(const fs::path& file, std::span<const std::string> slots, std::string* error) {
    std::string bytes;
    try {
        bytes = encodeHandOver(slots);
    } catch (const codec::CodecError& e) {
        if (error)
            *error = e.what();
        return HandOverIo::NotRepresentable;
    } catch (const records::RecordError&) {
        return HandOverIo::TooLong;
    }
    if (bytes.size() > kHandOverRecordLength)
        return HandOverIo::TooLong;
    records::FixedRecord record(bytes.size());
    record.setRaw(0, bytes);
    try {
        records::writeRecord(file, 1, record);
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return HandOverIo::Failed;
    }
    return HandOverIo::Ok;
}

HandOverIo readHandOverFile(const fs::path& file, std::span<std::string> slots, std::string* error) {
    for (auto& s : slots)
        s.clear();
    auto content = records::readWholeFile(file);
    if (!content) {
        std::error_code ec;
        // Only a file known to be missing counts as an empty hand-over; one that exists but cannot
        // be read, or whose existence cannot be determined, is Failed.
        if (!fs::exists(file, ec) && !ec)
            return HandOverIo::Ok; // nothing handed over yet
        if (error)
            *error = "読み込めません";
        return HandOverIo::Failed;
    }
    const std::string_view data = std::string_view(*content).substr(0, kHandOverRecordLength);
    std::size_t pos = 0;
    for (auto& s : slots) {
        if (pos + 2 > data.size())
            break; // the record ends before this slot
        const std::size_t count = static_cast<unsigned char>(data[pos]) |
                                  (static_cast<std::size_t>(static_cast<unsigned char>(data[pos + 1])) << 8);
        // pos moves only past slots that fit. On damage the slots decoded before this one keep
        // their texts, while this one and the later ones stay empty.
        if (pos + 2 + count > data.size()) {
            if (error)
                *error = "バイト数がレコードの外を指しています";
            return HandOverIo::Damaged;
        }
        s = codec::fromCp932Lossy(data.substr(pos + 2, count));
        pos += 2 + count;
    }
    return HandOverIo::Ok;
}

std::string SP_WriteHandOver(const HandOverRec& record) {
    return writeSlots(record.slot);
}
std::string SP_WriteFctykn1Ext(const HandOverRecExt& record) {
    return writeSlots(record.slot);
}

std::string SP_ReadHandOver(HandOverRec& record, std::size_t slotCount) {
    // readSlots clears only the slots it is given, so with slotCount 23 the slots 23 and 24 would
    // keep old values without this loop. A slotCount above 25 is cut to 25.
    for (auto& s : record.slot)
        s.clear();
    return readSlots(std::span<std::string>(record.slot).first(std::min(slotCount, HandOverRec::kSlots)));
}

std::string SP_ReadFctykn1Ext(HandOverRecExt& record) {
    return readSlots(record.slot);
}

std::string SP_StartHandOverStyle(std::string_view target, const HandOverRec& record,
                                  const LeaveSteps& leave) {
    return startHandOverStyle(target, record, leave);
}

std::string SP_StartHandOverStyle(std::string_view target, const HandOverRecExt& record,
                                  const LeaveSteps& leave) {
    return startHandOverStyle(target, record, leave);
}

} // namespace tmv::foundation
