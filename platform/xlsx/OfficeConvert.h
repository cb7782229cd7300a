// The office program as a command-line converter, never driven through an
// automation interface: `soffice --headless --convert-to <kind>` with
//   - a private, throw-away profile per call (-env:UserInstallation=), so
//     several conversions (and a user's open office window) never share one;
//   - an ASCII-named temporary copy of the input in a private folder, so no
//     file name reaches the command line and Japanese names cannot upset it;
//   - a time-out, after which the converter is killed and the call fails;
//   - a memory bound (its address space), which ends a converter that needs
//     more; the call then fails with `outOfMemory` set;
//   - a guardian process between the caller and the converter: when the
//     caller ends in any way (also killed with SIGKILL), the converter and all
//     its children are killed and the conversion's private folder is removed.
// Temporaries (the private folder, the file written beside the output) name
// their owner (OwnedTemps.h), so a later run can remove what a killed one left.
// Used for a user's .xls book → .xlsx (import, workbook tools), .xlsx → .xls
// (a tool that saves an .xls in place) and a book → PDF (printing).
//
// Cost: a conversion starts the office program afresh (about 2 to 5 s);
// nothing is left running afterwards. The call blocks the calling thread,
// which must not end before the call returns (the guardian watches it).
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tmv::xlsx {

// The converter found on this PC ("" when the office program is missing).
std::filesystem::path officeProgram();
// Whether conversions are possible.
bool officeAvailable();
// Whether the office program found can open windows at all: the
// display-less build that set-up installs for conversions cannot, so it must
// never be handed a book to show.
bool officeHasDisplay();
// Whether an office profile URL (-env:UserInstallation=) is one this module
// gives the converter it starts: the only office processes the suite may end.
bool isOwnConverterProfile(std::string_view profileUrl);
// "Excel形式の変換には LibreOffice Calc が必要です..." style message naming
// the Debian package to install.
std::string officeMissingMessage();

struct ConvertResult {
    bool ok = false;
    std::string message; // Japanese, for the user, when !ok
    bool outOfMemory = false; // the converter's memory bound ended it
};

// Converts `input` into `output`; the kind is taken from the output's
// extension: "xlsx", "xls" or "pdf". The output is written through a
// temporary file and a rename (an existing file is replaced only on success).
// The converter runs as a process of its own (seconds per book); `idle`, when
// given, is called about every 50 ms while it works, so that a window can
// repaint and take its keys (a cancel asked there acts after this book).
// The time a conversion may take before it is ended: 120 s; in the build with
// tests multiplied by TMV_TEST_TIME_FACTOR, as every bound of the tests is.
std::chrono::seconds convertTimeBound();

ConvertResult officeConvert(const std::filesystem::path& input, const std::filesystem::path& output,
                            std::chrono::seconds timeout = convertTimeBound(),
                            const std::function<void()>& idle = {});

// For tests: use this program in place of the office program ("" restores
// the search of PATH-independent standard places).
void setOfficeProgramForTests(const std::filesystem::path& program);
// For tests: the converter's memory bound in bytes (0 restores the usual one).
void setOfficeMemoryForTests(std::uint64_t bytes);

} // namespace tmv::xlsx
