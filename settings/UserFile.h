// The users of the login: the user file S1PASID.DAT in the DATA folder of the
// system folder, one user a line "right,ID,password,memo" (CP932, CR LF). The
// login (launcher/Login.h) reads it with the same line parser.
//
// Rules kept by every save:
//  - IDs are unique without regard to case;
//  - at least one user keeps the maintenance right "2" after any change of an
//    existing user (deleting or lowering the last one is refused);
//  - IDs and passwords hold no "," and no '"' (the login splits the line at
//    commas), passwords no blanks at either end (the login trims them), both at
//    most 8 half-width characters; a memo may hold anything on one line and is
//    quoted when it holds a comma or a quote;
//  - the login reads 999 lines: an addition beyond that is refused, and lines
//    after the 999th (written by hand) are kept as they are.
// Saves run under the shared-list lock on the file as it is stored at that
// moment (see foundation/SharedListFile.h): a user another PC added in
// between is kept, and a user changed or deleted in between is not
// overwritten.
#pragma once

#include "launcher/Login.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::settings {

using launcher::UserEntry;

inline constexpr std::string_view kUserFileName = "S1PASID.DAT";
inline constexpr std::size_t kUserCapacity = 999;
inline constexpr std::string_view kMaintRight = "2";
inline constexpr std::string_view kNormalRight = "1";

// The messages of the checks.
inline constexpr std::string_view kMsgLastMaintDelete =
    "保守可能権限のあるID がなくなるため ID は削除できません";
inline constexpr std::string_view kMsgLastMaintLower =
    "保守可能権限のあるID がなくなるため 保守可能としてください";
inline constexpr std::string_view kMsgNoId = "ID を入力していません";
inline constexpr std::string_view kMsgConfirmDelete = "ID が空白です\n削除していいですか";
inline constexpr std::string_view kMsgDuplicateId =
    "すでに同じIDがあります。注意：大文字小文字は同一視されます。";
inline constexpr std::string_view kMsgSeparatorInId = "ID とパスワードには「,」と「\"」を使えません";
inline constexpr std::string_view kMsgPasswordBlanks = "パスワードの前後に空白は使えません";
inline constexpr std::string_view kMsgIdForm = "ID は半角8桁以内で入力してください";
inline constexpr std::string_view kMsgPasswordForm = "パスワードは半角8桁以内で入力してください";
inline constexpr std::string_view kMsgMemoLineBreak = "メモに改行は使えません";
inline constexpr std::string_view kMsgFull =
    "登録できる ID は 999 件までです。使わない ID を削除してから追加してください。";
inline constexpr std::string_view kMsgDamagedChar =
    "壊れた文字（\uFFFD）が残っています。直してから保存してください。";
inline constexpr std::string_view kMsgGone =
    "この ID は他の端末で変更または削除されています。一覧を読み直します。";

// The user file of a system's DATA folder.
std::filesystem::path userFile(std::string_view dataDir);

// The users as the login sees them (at most 999 lines; none when the file is
// missing or unreadable). Index i is line i + 1 of the file. `problem`
// receives the reason (naming the file) when the file is there but cannot be
// read or is damaged (see foundation::readListFile).
std::vector<UserEntry> readUsers(const std::filesystem::path& file, std::string* problem = nullptr);

// The line written for a user: right, ID, password and memo joined by commas,
// the memo quoted when it holds a comma or a quote.
std::string userLine(const UserEntry& user);

// One line of the list screen: the entry number "000", ":", the ID filled up
// with blanks to 8 bytes (a wider ID is not cut), a blank, "保守可" for right
// "2" or three full-width blanks, a blank, the memo. Never the password.
std::string userListLine(std::size_t index, const UserEntry& user);

enum class UserEditMode { Add, Update };

// A save asked for by the edit screen.
struct UserEdit {
    UserEditMode mode = UserEditMode::Add;
    // Update: the entry as it was when the list was read (its index and ID
    // find it again in the file as it is stored at the time of saving).
    std::size_t index = 0;
    std::string originalId;
    // The screen's values: right "2" or "1", ID and memo trimmed of blanks at
    // both ends, the password as typed. An empty ID in Update deletes.
    UserEntry values;
    // The whole entry as the screen read it (the screen always gives it):
    // the save acts only while the file still holds exactly that entry, so a
    // password, right or memo another PC changed meanwhile is not overwritten.
    std::optional<UserEntry> original;
};

// The checks of a save against a list of users, in the order the screen
// makes them. `edited` is the index of the edited entry (ignored for Add).
struct UserCheck {
    std::string refusal;        // the message; empty when the save may go on
    bool confirmDelete = false; // Update with an empty ID: ask kMsgConfirmDelete first
};
UserCheck checkUserEdit(const std::vector<UserEntry>& users, const UserEdit& edit);

struct UserSave {
    bool ok = false;
    bool refused = false; // a rule refused it against the file as stored now
    std::string message;  // why not, for the user
};

// Checks again against the file as stored now and writes the change under the
// shared-list lock (the deletion counts as confirmed). Lines that are blank
// are left out; every other line, also beyond the 999th, is kept as it was.
UserSave saveUserEdit(const std::filesystem::path& file, const UserEdit& edit);

} // namespace tmv::settings
