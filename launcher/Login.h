// The login check against the user file `DATA/S1PASID.DAT` of the system
// folder (one user a line: right, ID, password, memo; CP932) and the record
// of a successful login in the ID file `F0SysCmTMV.ID` of the local folder.
//
// IDs and passwords are compared without regard to case; blanks typed around
// them are ignored. The first line of an ID decides. A line without an ID
// (an empty line, say) names nobody and logs nobody in. The maintenance
// master word (a setting, see menus/UserSettings.h) typed as the password
// logs in with level "2" whatever the ID, except the master word itself: an
// ID equal to it is refused as unknown (it would be stored in the ID file and
// shown in every caption). A damaged line logs nobody in; the lines around
// it still do.
#pragma once

#include "foundation/SharedListFile.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::launcher {

inline constexpr const char* kNoUserFile = "パスワードファイルなし";
inline constexpr const char* kUnknownId = "該当 ID は登録されていません";
inline constexpr const char* kWrongPassword = "パスワードが違います";

struct UserEntry {
    std::string right, id, password, memo;
};

// One line of the user file: fields 1 to 4 of SP_SplitCsvLine, each trimmed
// of half-width blanks; missing fields are empty.
UserEntry parseUserLine(std::string_view line);

// `SP_ReadUserIds`: at most 999 lines, fields trimmed of half-width blanks; a
// file that cannot be read gives none. Every line is read: a damaged line
// (foundation/SharedListFile.h) comes with U+FFFD for its bad bytes and is
// listed in `damage`, as user maintenance lists it.
std::vector<UserEntry> readUserIds(const std::filesystem::path& userFile,
                                   std::vector<foundation::ListLineDamage>* damage = nullptr);

// "" when the user file is missing or can be read; else a Japanese text
// naming it (a link, a folder, a FIFO, empty). checkLogin answers with it.
// Damaged lines are not such a problem: the other lines still log in.
std::string userFileProblem(const std::filesystem::path& userFile);

struct LoginCheck {
    // "OK", one of the three refusals, or userFileProblem's text; a refusal
    // for an ID found on no good line also names the damaged lines.
    std::string answer;
    std::string level;  // one character when "OK"
};

// `SP_CheckLogin` on an ID and a password as typed.
LoginCheck checkLogin(std::string_view id, std::string_view password, const std::filesystem::path& userFile,
                      std::string_view masterWord);

// `SP_WriteLoginId`: the ID (trimmed, cut to 8 characters) and the level.
// False when the ID file cannot be written.
bool writeLogin(const std::filesystem::path& loginIdFile, std::string_view id, std::string_view level);

} // namespace tmv::launcher
