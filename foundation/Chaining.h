// How programs follow each other: the started-from-menu marker `MENU.DAT`, the
// return table `MODORI.DAT`, the start of another program followed by the end
// of this one, the folder test and the window caption; and the patterns in
// which a program starts another and ends.
//
// Return table: record 1 of `MODORI.DAT` in the local folder, record length
// 4864, three arrays of 256 slots: state text[3] ("YUK" = in use) at
// 3*(k-1), return-to code text[8] at 768 + 8*(k-1), program code text[8] at
// 2816 + 8*(k-1) (k = 1..256). Codes are stored blank-padded and cut to 8
// characters and compared exactly. At most one slot per program code.
#pragma once

#include "foundation/SysStartUp.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace tmv::records {
class FixedRecord;
}

namespace tmv::foundation {

inline constexpr std::string_view kMenuDatName = "MENU.DAT";
inline constexpr std::string_view kModoriName = "MODORI.DAT";
// The banner in front of every main screen's caption.
inline constexpr std::string_view kCaptionBanner = "Qxsystem タムヴV1 ";

// ---- started-from-menu marker --------------------------------------------------

// Writes `<localDir>MENU.DAT` with the code as its one line (CP932, CR LF).
// False when it cannot be written.
bool writeMenuDat(std::string_view localDir, std::string_view code);
// The same in the local folder of Sys(); on failure the message
// "実行に必要なフォルダ(<local>) が見つかりません\n処理続行不可能" and the end.
void SP_WriteMenuDat(std::string_view ownCode);
// Deletes the marker; every failure (no such file included) is ignored.
void SP_KillMenuDat();

// ---- return table -------------------------------------------------------------

// A code as the return table stores it: blank-padded and cut to 8 characters.
std::string modoriKey(std::string_view code);

struct ReturnTableRec {
    static constexpr std::size_t kSlots = 256;
    static constexpr std::size_t kRecordLength = 4864;
    // The stored bytes of each field, padding kept (codes are ASCII); index 0
    // is slot 1.
    std::array<std::string, kSlots> state;
    std::array<std::string, kSlots> returnTo;
    std::array<std::string, kSlots> program;

    // A table of blanks (the state after a reset).
    static ReturnTableRec blank();
    static ReturnTableRec fromRecord(const records::FixedRecord& record);
    records::FixedRecord toRecord() const;

    // 0-based index of the first slot whose program code equals the key of
    // `code`, whatever its state; -1 when none.
    int find(std::string_view code) const;
    // Puts the entry into the slot of that program, else into the first slot
    // not in use. False (table unchanged) when every slot holds another
    // program.
    bool put(std::string_view returnToCode, std::string_view code);
};

enum class ModoriStatus { Found, NotFound, Missing, Unreadable };
struct ModoriLookup {
    ModoriStatus status = ModoriStatus::Missing;
    std::string returnTo; // trimmed; "" unless Found
};
// Looks the code up; never creates the file.
ModoriLookup readModori(const std::filesystem::path& file, std::string_view code);

enum class ModoriWrite { Written, Full, Failed };
// Read-modify-write of the table under an exclusive flock (the file is created
// when missing). Full: every slot holds another program; the table is left as
// it was.
ModoriWrite writeModori(const std::filesystem::path& file, std::string_view returnToCode,
                        std::string_view code, std::string* error = nullptr);
// Writes a table of blanks (4864 blanks), creating the file when missing.
bool resetModori(const std::filesystem::path& file, std::string* error = nullptr);

// The trimmed return-to code of the program, "" when it has no slot (or the
// table cannot be read: then a message is shown too).
std::string SP_ReadModori(std::string_view code);
// "OK" when written; "NG" after a message when the table is full or cannot
// be written. Nothing else is changed on "NG".
std::string SP_WriteModori(std::string_view returnToCode, std::string_view code);
// Clears the table (the start screen, at each login). "OK" or "NG" after a
// message.
std::string SP_ResetModori();

// ---- start of another program ---------------------------------------------------

// What the clerk is told when a program cannot be started because it is not
// there: "この機能はまだ使えません" for a program of the suite that this
// installation does not hold yet, "ｴﾗｰ53:<code>がありません" for a code that is
// no program of the suite (a damaged menu or settings value).
inline constexpr std::string_view kFeatureNotAvailable = "この機能はまだ使えません";
std::string programMissingMessage(std::string_view code);

// Starts the program by its code (blank padding trimmed) and ends this
// process. A code that is not a deliverable of the suite, or whose executable
// is not in the program folder: the programMissingMessage and the end. An
// empty code, or a start that fails otherwise (after a message), returns to the
// caller, which ends the process itself.
void SP_RunProgramAndEnd(std::string_view code);

// ---- folders and captions ---------------------------------------------------------

// "OK" when the path names an existing folder (or file); else mode "CHK"
// answers "NG" and any other mode creates the folder (one level; its parent
// must exist) and answers "OK". A failure to create throws
// std::filesystem::filesystem_error.
std::string SP_EnsureFolder(std::string_view mode, const std::filesystem::path& folder);

// "Qxsystem タムヴV1 " + caption + "  " + "    id = " + the 8 stored
// characters of the ID, + "  (保守可)" for level "2".
std::string windowCaption(std::string_view caption, const LoginIdRec& login);
// Reads the logged-in user afresh (SP_ReadLoginId) and sets the form's caption.
// Call once per form.
void SP_SetWindowCaption(QWidget& form);

// ---- patterns of starting and ending ----------------------------------------------

// The steps that differ per program in its end routine: save and close its
// files and databases, unload its forms. Either may be empty.
struct LeaveSteps {
    std::function<void()> close;
    std::function<void()> unloadForms;
};

// Menu style: the target must be a deliverable whose executable exists, else
// "ｴﾗｰ53:<code>がありません" and "NG"; the return entry (return-to = own code)
// is written ("NG" after a message when it cannot be); then `leave` runs, the
// marker is written with the own code and the target started; this process
// ends. Answers only "NG": the caller then stays as it was.
std::string SP_StartFromMenu(std::string_view ownCode, std::string_view target, const LeaveSteps& leave = {});

// Link with return of a program that is not a menu (the bulk deletion to
// backup and restore): the target must be a deliverable whose executable
// exists, else "ｴﾗｰ53:<code>がありません" and "NG"; the return entry (return-to
// = own code) is written ("NG" after a message when it cannot be); then
// `leave` runs (save the screen state, unload the forms), the marker is
// deleted (the targets start without it) and the target started; this
// process ends. Answers only "NG": the caller then stays as it was.
std::string SP_StartWithReturn(std::string_view ownCode, std::string_view target, const LeaveSteps& leave = {});

// The send-schedule chain: the marker with the own code, no return entry,
// then the start. Answers "NG" (after the message) only when the target is not
// a startable program.
std::string SP_StartInChain(std::string_view ownCode, std::string_view target, const LeaveSteps& leave = {});

// End routine of a program started menu style: close step, look-up of the own
// code in the return table, unload, delete the marker, start the return-to
// program, end. Never returns.
[[noreturn]] void SP_ExitToCaller(std::string_view ownCode, const LeaveSteps& leave = {});

// End routine with a fixed way back (the send-schedule manager to the main
// menu): as SP_ExitToCaller without the look-up. Never returns.
[[noreturn]] void SP_ExitToProgram(std::string_view code, const LeaveSteps& leave = {});

// End of a print or Excel program started through the hand-over record:
// close, unload, start the program of slot 0 and end; the marker stays in
// place. Never returns.
[[noreturn]] void SP_ReturnToHandOverCaller(std::string_view slot0, const LeaveSteps& leave = {});

// Lets pending window events run `times` times (nothing without an
// application object).
void processPendingEvents(int times = 1);

} // namespace tmv::foundation
