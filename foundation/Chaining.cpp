/*
 * Passes control between the suite's programs, one ending as the next starts. Two files in the
 * local folder carry what must survive the change: a marker with a program code, and a table that
 * tells which program to go back to. The SP_Start functions check the target and record the way
 * back while their screen is still open, then close it, set or remove the marker and start the
 * target. The exit functions close the screen first and then start the program to return to. Paths
 * and login data come from Sys(), which must be filled before.
 */
#include "foundation/Chaining.h"
#include "foundation/RunLock.h"

#include "platform/codec/Cp932.h"
#include "platform/process/Programs.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"
#include "platform/records/FixedRecord.h"

#include <QCoreApplication>
#include <QString>
#include <QWidget>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tmv::foundation {
namespace {

namespace fs = std::filesystem;

// Byte offsets of three arrays that lie one after another, with room for 256 slots: 256 states of
// 3 bytes end at 768, and 256 return codes of 8 bytes end at 768 + 2048 = 2816, where the program
// codes begin.
constexpr std::size_t kStateOffset = 0;
constexpr std::size_t kReturnToOffset = 768;
constexpr std::size_t kProgramOffset = 2816;

// A file of the local folder, or an empty path while no local folder is known
// (every operation on it then fails instead of touching the current folder).
fs::path localFile(std::string_view name) {
    const std::string& local = Sys().paths.LocalDir;
    if (local.empty())
        return {};
    // Joined as plain text, so LocalDir must already end with a path separator.
    return local + std::string(name);
}

// Blanks (half-width, full-width) and NULs removed at both ends.
std::string trimCode(std::string_view text) {
    // The full-width blank is several bytes in UTF-8 and has to be removed as a unit; taking
    // single bytes would leave a broken character.
    constexpr std::string_view wideBlank = "\u3000";
    while (!text.empty()) {
        if (text.front() == ' ' || text.front() == '\0')
            text.remove_prefix(1);
        else if (text.starts_with(wideBlank))
            text.remove_prefix(wideBlank.size());
        else
            break;
    }
    while (!text.empty()) {
        if (text.back() == ' ' || text.back() == '\0')
            text.remove_suffix(1);
        else if (text.ends_with(wideBlank))
            text.remove_suffix(wideBlank.size());
        else
            break;
    }
    return std::string(text);
}

// In a table of zero bytes no state equals "YUK", so put() sees each slot as free and a new file
// needs no reset first.
ReturnTableRec readTableOrBlank(const fs::path& file) {
    records::FixedRecord record(ReturnTableRec::kRecordLength);
    record.setRaw(0, std::string(ReturnTableRec::kRecordLength, '\0')); // a new file: zero bytes
    records::readRecord(file, 1, record); // leaves the record as it was when there is nothing to read
    return ReturnTableRec::fromRecord(record);
}

} // namespace

// ---- marker ---------------------------------------------------------------------

bool writeMenuDat(std::string_view localDir, std::string_view code) {
    if (localDir.empty())
        return false;
    // The encoding stands inside the try as well, so a code that fails to convert gives false like
    // a failed write does.
    try {
        records::replaceFileAtomically(std::string(localDir) + std::string(kMenuDatName),
                                       codec::toCp932(code) + "\r\n");
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void SP_WriteMenuDat(std::string_view ownCode) {
    // Without the marker the program does not go on: after the message the process ends with code
    // 1, so a return from this function means the marker was written.
    if (!writeMenuDat(Sys().paths.LocalDir, ownCode)) {
        ui::showMessage("実行に必要なフォルダ(" + Sys().paths.LocalDir +
                        ") が見つかりません\n処理続行不可能");
        process::endProcess(1);
    }
}

void SP_KillMenuDat() {
    const fs::path file = localFile(kMenuDatName);
    if (!file.empty())
        records::removeFile(file);
}

// ---- return table -------------------------------------------------------------------

std::string modoriKey(std::string_view code) {
    // Table codes are compared over their full 8 bytes, so a short code needs its blanks: "ABC"
    // becomes "ABC" and five blanks. find() and put() must both go through here, or entries would
    // not match.
    return codec::padBytes(code, 8);
}

ReturnTableRec ReturnTableRec::blank() {
    ReturnTableRec table;
    table.state.fill(std::string(3, ' '));
    table.returnTo.fill(std::string(8, ' '));
    table.program.fill(std::string(8, ' '));
    return table;
}

// Takes the bytes undecoded, so entries of other programs go back to the file unchanged after a
// put(), even if they are not valid text.
ReturnTableRec ReturnTableRec::fromRecord(const records::FixedRecord& record) {
    ReturnTableRec table;
    for (std::size_t k = 0; k < kSlots; ++k) {
        table.state[k] = record.raw(kStateOffset + 3 * k, 3);
        table.returnTo[k] = record.raw(kReturnToOffset + 8 * k, 8);
        table.program[k] = record.raw(kProgramOffset + 8 * k, 8);
    }
    return table;
}

records::FixedRecord ReturnTableRec::toRecord() const {
    records::FixedRecord record(kRecordLength);
    // Forces each value to its exact width, because the fields are public strings of free length
    // and the record has fixed columns. Slot 2, for example, is written at 0 + 6, 768 + 16 = 784
    // and 2816 + 16 = 2832.
    auto field = [](const std::string& value, std::size_t width) {
        std::string bytes = value.substr(0, width);
        bytes.resize(width, ' ');
        return bytes;
    };
    for (std::size_t k = 0; k < kSlots; ++k) {
        record.setRaw(kStateOffset + 3 * k, field(state[k], 3));
        record.setRaw(kReturnToOffset + 8 * k, field(returnTo[k], 8));
        record.setRaw(kProgramOffset + 8 * k, field(program[k], 8));
    }
    return record;
}

// Compares in CP932 because the slots hold file bytes. The first match wins, and the state of the
// slot is not consulted. A code that CP932 cannot hold gives -1 like an unknown one.
int ReturnTableRec::find(std::string_view code) const {
    const auto key = codec::tryToCp932(modoriKey(code));
    if (!key)
        return -1;
    for (std::size_t k = 0; k < kSlots; ++k)
        if (program[k] == *key)
            return static_cast<int>(k);
    return -1;
}

// Both codes are converted before a slot is touched, so a false answer leaves the table unchanged.
// False means either a code that CP932 cannot hold or no free slot.
bool ReturnTableRec::put(std::string_view returnToCode, std::string_view code) {
    const auto programKey = codec::tryToCp932(modoriKey(code));
    const auto returnKey = codec::tryToCp932(modoriKey(returnToCode));
    if (!programKey || !returnKey)
        return false;
    // A program that has an entry gets it overwritten, so repeated starts of one target do not use
    // up slots; otherwise the first slot not marked "YUK" is taken.
    int slot = find(code);
    if (slot < 0) {
        for (std::size_t k = 0; k < kSlots; ++k) {
            if (state[k] != "YUK") {
                slot = static_cast<int>(k);
                break;
            }
        }
    }
    if (slot < 0)
        return false;
    state[slot] = "YUK";
    returnTo[slot] = *returnKey;
    program[slot] = *programKey;
    return true;
}

ModoriLookup readModori(const fs::path& file, std::string_view code) {
    ModoriLookup lookup;
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        // exists() also answers false when the path cannot be examined, for example for lack of
        // permission. The error code keeps that case apart from a file that is really absent.
        lookup.status = ec && ec != std::errc::no_such_file_or_directory ? ModoriStatus::Unreadable
                                                                         : ModoriStatus::Missing;
        return lookup;
    }
    records::FixedRecord record(ReturnTableRec::kRecordLength);
    // A zero-length file has no record to read. Taking the lock in writeModori() can leave one,
    // since that creates the file before the first record is written.
    if (!records::readRecord(file, 1, record)) {
        // An empty file is a table without entries.
        const bool empty = fs::is_regular_file(file, ec) && fs::file_size(file, ec) == 0 && !ec;
        lookup.status = empty ? ModoriStatus::NotFound : ModoriStatus::Unreadable;
        return lookup;
    }
    const int slot = ReturnTableRec::fromRecord(record).find(code);
    if (slot < 0) {
        lookup.status = ModoriStatus::NotFound;
        return lookup;
    }
    lookup.status = ModoriStatus::Found;
    lookup.returnTo = record.trimmedText(kReturnToOffset + 8 * static_cast<std::size_t>(slot), 8);
    return lookup;
}

ModoriWrite writeModori(const fs::path& file, std::string_view returnToCode, std::string_view code,
                        std::string* error) {
    // Created when missing, and held for one read-modify-write.
    records::FileLock lock(file);
    // errno is read straight after the failed lock, before another call can change it.
    if (!lock.locked()) {
        if (error)
            *error = records::fileErrorText(file, errno);
        return ModoriWrite::Failed;
    }
    // Must be read after the lock is taken; a table read earlier could lack an entry another
    // program has just added, and the write below would erase it.
    ReturnTableRec table = readTableOrBlank(file);
    if (!table.put(returnToCode, code))
        return ModoriWrite::Full;
    try {
        records::writeRecord(file, 1, table.toRecord());
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return ModoriWrite::Failed;
    }
    return ModoriWrite::Written;
}

bool resetModori(const fs::path& file, std::string* error) {
    // Created when missing, and held for one read-modify-write.
    records::FileLock lock(file);
    if (!lock.locked()) {
        if (error)
            *error = records::fileErrorText(file, errno);
        return false;
    }
    // Writes a blank table without reading the old one, so a damaged record does not prevent the
    // reset. All return entries are lost.
    try {
        records::writeRecord(file, 1, ReturnTableRec::blank().toRecord());
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return false;
    }
    return true;
}

std::string SP_ReadModori(std::string_view code) {
    const fs::path file = localFile(kModoriName);
    ModoriLookup lookup = readModori(file, code);
    // A missing file or entry gives "" silently, because a program started on its own has nowhere
    // to return to; only an unreadable table is reported. With no local folder known the path is
    // empty and counts as missing.
    if (lookup.status == ModoriStatus::Unreadable)
        ui::showMessage("戻り先の記録 " + file.string() + " を読めません");
    return lookup.returnTo;
}

std::string SP_WriteModori(std::string_view returnToCode, std::string_view code) {
    const fs::path file = localFile(kModoriName);
    std::string error;
    // An empty path skips the write and goes to the failure message with no reason text. Failed
    // leaves the switch for the message below, while a full table has its own advice to log in
    // again.
    switch (file.empty() ? ModoriWrite::Failed : writeModori(file, returnToCode, code, &error)) {
    case ModoriWrite::Written:
        return "OK";
    case ModoriWrite::Full:
        ui::showMessage("戻り先の記録 " + file.string() +
                            " に空きがありません\nスタート画面からログインし直してください",
                        ui::Buttons::Ok, ui::Icon::Exclamation);
        return "NG";
    case ModoriWrite::Failed:
        break;
    }
    ui::showMessage("戻り先の記録 " + file.string() + " に書き込めません\n" + error, ui::Buttons::Ok,
                    ui::Icon::Critical);
    return "NG";
}

std::string SP_ResetModori() {
    const fs::path file = localFile(kModoriName);
    std::string error;
    if (!file.empty() && resetModori(file, &error))
        return "OK";
    ui::showMessage("戻り先の記録 " + file.string() + " に書き込めません\n" + error, ui::Buttons::Ok,
                    ui::Icon::Critical);
    return "NG";
}

// ---- start of another program ----------------------------------------------------------

std::string programMissingMessage(std::string_view code) {
    if (process::isDeliverable(code))
        return std::string(kFeatureNotAvailable);
    return "ｴﾗｰ53:" + std::string(code) + "がありません";
}

// Handlers run inside this call, so a caller must be ready for its own slots to fire here. Without
// an application object it does nothing.
void processPendingEvents(int times) {
    if (!QCoreApplication::instance())
        return;
    for (int i = 0; i < times; ++i)
        QCoreApplication::processEvents();
}

// Returns only for a blank code or when the start itself fails; in the other cases the process
// ends here. The callers therefore follow it with their own endProcess().
void SP_RunProgramAndEnd(std::string_view code) {
    const std::string program = trimCode(code);
    processPendingEvents(1);
    if (program.empty())
        return;
    // The next program holds the suite's run lock from its own start-up on.
    releaseSuiteLock();
    // The lock has to be free before the start, or the new program could find it still taken. If
    // nothing was started, this process goes on for a while and takes it back.
    const process::StartResult started = process::startProgram(program);
    if (started != process::StartResult::Started)
        retakeSuiteLock();
    switch (started) {
    case process::StartResult::Started:
        processPendingEvents(4);
        process::endProcess(0);
    case process::StartResult::UnknownCode:
    case process::StartResult::NotBuilt:
        ui::showMessage(programMissingMessage(program));
        process::endProcess(1);
    case process::StartResult::Failed:
        break;
    }
    ui::showMessage(program + " を起動できませんでした", ui::Buttons::Ok, ui::Icon::Critical);
}

// ---- folders and captions ------------------------------------------------------------------

std::string SP_EnsureFolder(std::string_view mode, const fs::path& folder) {
    // Mode "CHK" only tests and answers "NG" for an absent folder; with any other mode the folder
    // is created.
    std::error_code ec;
    if (fs::exists(folder, ec))
        return "OK";
    if (mode == "CHK")
        return "NG";
    records::makeFolder(folder); // one level, shared or private by its parent; throws when it cannot
    processPendingEvents(1);
    return "OK";
}

std::string windowCaption(std::string_view caption, const LoginIdRec& login) {
    std::string id = login.userId;
    // A fixed-width id may carry NULs; as blanks they keep the length and cannot cut the title
    // short.
    for (char& c : id)
        if (c == '\0')
            c = ' ';
    std::string text = std::string(kCaptionBanner) + std::string(caption) + "  " + "    id = " + id;
    if (login.level == "2")
        text += "  (保守可)";
    return text;
}

void SP_SetWindowCaption(QWidget& form) {
    SP_ReadLoginId();
    // The present title becomes the middle part of the new one, so call this once per form; a
    // second call would add the banner and the id again.
    form.setWindowTitle(
        QString::fromStdString(windowCaption(form.windowTitle().toStdString(), Sys().loginId)));
}

// ---- patterns ---------------------------------------------------------------------------------

namespace {

bool startable(const std::string& program) {
    if (process::checkProgram(program) == process::StartResult::Started)
        return true;
    ui::showMessage(programMissingMessage(program));
    return false;
}

// Either step may be left unset. Files or data are closed before the forms are unloaded.
void runLeave(const LeaveSteps& leave) {
    if (leave.close)
        leave.close();
    if (leave.unloadForms)
        leave.unloadForms();
}

} // namespace

namespace {

// What a start leaves behind for the target: the return entry or not, the
// marker with the own code or no marker.
enum class StartStyle { Menu, WithReturn, Chain };

std::string startAndEnd(std::string_view ownCode, std::string_view target, const LeaveSteps& leave,
                        StartStyle style) {
    const std::string program = trimCode(target);
    // The two steps that can answer "NG" come first, while the screen is still open and the user
    // can carry on. From runLeave() on there is no way back.
    if (!startable(program))
        return "NG";
    if (style != StartStyle::Chain && SP_WriteModori(ownCode, program) != "OK")
        return "NG";
    runLeave(leave);
    if (style == StartStyle::WithReturn) {
        processPendingEvents(2);
        SP_KillMenuDat();
    } else {
        SP_WriteMenuDat(ownCode);
    }
    SP_RunProgramAndEnd(program);
    // Reached when the target could not be started after all. The screen is already gone, so the
    // process ends with an error code instead of returning.
    process::endProcess(1);
}

} // namespace

// Leaves both a return entry and the marker. With own code "AAA" and target "BBB", the table says
// that BBB returns to AAA, and the marker holds AAA.
std::string SP_StartFromMenu(std::string_view ownCode, std::string_view target, const LeaveSteps& leave) {
    return startAndEnd(ownCode, target, leave, StartStyle::Menu);
}

// Records the same return entry but removes the marker, so the target finds the way back in the
// table alone.
std::string SP_StartWithReturn(std::string_view ownCode, std::string_view target, const LeaveSteps& leave) {
    return startAndEnd(ownCode, target, leave, StartStyle::WithReturn);
}

// Writes the marker but no return entry; whatever the table already says about the target stays
// valid.
std::string SP_StartInChain(std::string_view ownCode, std::string_view target, const LeaveSteps& leave) {
    return startAndEnd(ownCode, target, leave, StartStyle::Chain);
}

void SP_ExitToCaller(std::string_view ownCode, const LeaveSteps& leave) {
    if (leave.close)
        leave.close();
    // The table is read before the forms are unloaded, so a message about an unreadable table
    // still appears over a loaded screen. An empty answer starts nothing, and the process ends
    // normally with code 0.
    const std::string returnTo = SP_ReadModori(ownCode);
    if (leave.unloadForms)
        leave.unloadForms();
    processPendingEvents(2);
    SP_KillMenuDat();
    SP_RunProgramAndEnd(returnTo);
    process::endProcess(0);
}

namespace {

// Leaves the screen, optionally drops the menu marker, and hands over to `code`.
[[noreturn]] void leaveAndStart(std::string_view code, const LeaveSteps& leave, bool dropMenuMarker) {
    // The target is not checked beforehand, unlike in startAndEnd(): an unknown code is reported
    // after the screen has closed, and the process ends with code 1.
    runLeave(leave);
    processPendingEvents(2);
    if (dropMenuMarker)
        SP_KillMenuDat();
    SP_RunProgramAndEnd(code);
    process::endProcess(0);
}

} // namespace

void SP_ExitToProgram(std::string_view code, const LeaveSteps& leave) {
    leaveAndStart(code, leave, true);
}

// Goes straight to the given code without looking at the return table, and leaves the marker in
// place for the program it returns to.
void SP_ReturnToHandOverCaller(std::string_view slot0, const LeaveSteps& leave) {
    leaveAndStart(slot0, leave, false);
}

} // namespace tmv::foundation
