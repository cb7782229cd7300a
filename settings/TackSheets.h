// The label sheets: the shared list S2TACKS.DAT in the DATA folder of the
// system folder, one A4 sheet of address labels a line (CP932, CR LF):
//   ID, name, A, B, C, D, E, columns, rows
// A  top edge of the sheet to the top of the first label row (mm)
// B  width of one label, C  height of one label (rows follow without a gap)
// D  gap between two label columns, E  left edge to the first column
// columns (横, at most 2) and rows (縦, at most 6).
// Values are kept exactly as typed ("6.0" stays "6.0"); readers trim every
// field. A name holding a comma or a quote is quoted on write, so its
// measurements never shift. The label maintenance (TMVS900) writes the file;
// the DM address printing reads it with the same reader and finder.
//
// Saves run under the shared-list lock on the file as it is stored at that
// moment (foundation/SharedListFile.h): a sheet another PC added or changed
// in between is kept; lines after the 999th (written by other means) are kept
// as they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::settings {

inline constexpr std::string_view kTackFileName = "S2TACKS.DAT";
inline constexpr std::size_t kTackCapacity = 999;

struct TackSheet {
    std::string id, name, a, b, c, d, e, columns, rows;
    bool operator==(const TackSheet&) const = default;
};

// DATA/S2TACKS.DAT of a system's DATA folder.
std::filesystem::path tackFile(std::string_view dataDir);

// The sheets of the file, at most 999 (an empty line gives a sheet of empty
// fields); none when the file is missing or unreadable. `problem` as in
// foundation::readListFile.
std::vector<TackSheet> SP_ReadTackSheets(const std::filesystem::path& file, std::string* problem = nullptr);
// 1-based index of the first sheet whose ID equals the trimmed key exactly;
// 0 when none.
int SP_FindTackSheet(std::string_view key, const std::vector<TackSheet>& sheets);

// The line written for a sheet: its nine fields as held, joined by commas, a
// field quoted only when it holds a comma or a quote.
std::string tackLine(const TackSheet& sheet);
// "001:" + the ID padded with blanks to 8 bytes + " " + the name.
std::string tackListLine(std::size_t index, const TackSheet& sheet);

// ---- the check of the edit screen -------------------------------------------------------------------------

inline constexpr std::string_view kMsgNotDigits = "数字以外は指定できません(マイナスも指定できません)";
inline constexpr std::string_view kMsgTackNoId = "ID を入力していません";
inline constexpr std::string_view kMsgTackConfirmDelete = "ID が空白です\n削除していいですか\n";
inline constexpr std::string_view kMsgTackDuplicate = "すでに同じIDがあります。";
inline constexpr std::string_view kMsgRows = "６以内を指定してください";
inline constexpr std::string_view kMsgColumns = "２以内を指定してください";
inline constexpr std::string_view kMsgTackFull =
    "登録できるタックシールは 999 件までです。使わない ID を削除してから追加してください。";
inline constexpr std::string_view kMsgTackGone =
    "この ID は他の端末で変更または削除されています。一覧を読み直します。";
inline constexpr std::string_view kMsgTackLineBreak = "名称に改行は使えません";

// The extents of the label block, computed exactly in decimal (a field has
// at most 8 characters, so at most 7 decimals; no binary fractions, so 277.0
// is 277.0 and 277.1 is not): vertical A + C x rows, horizontal E + B x
// columns + D x (columns - 1), the right edge of the last column. A text that
// is no decimal number (empty, several points) counts 0, as the screen's
// conversion has it. The "fits" tests: at least 20 mm below and 10 mm to the
// right of the block on A4 (210 x 297 mm).
struct TackExtent {
    double mm = 0; // for the message
    bool fits = false;
};
TackExtent tackVertical(const TackSheet& sheet);
TackExtent tackHorizontal(const TackSheet& sheet);
// "下の余白は少なくとも２０mmは必要です\n現在下余白以外は " + V + " となっています。"
std::string tackVerticalMessage(double vertical);
std::string tackHorizontalMessage(double horizontal);

enum class TackField { None, Id, Name, A, B, C, D, E, Columns, Rows };
enum class TackEditMode { Add, Update };

struct TackCheck {
    std::string refusal; // the message; empty when the save may go on
    TackField focus = TackField::None;
    bool notDigits = false;     // the refusal is the critical "not digits" message
    bool confirmDelete = false; // Update with an empty ID: ask first
};
// The checks of the edit screen in their order: characters, empty ID,
// duplicate ID (`edited` is the 0-based index of the changed sheet in
// Update), geometry (vertical first; at least 20 mm below and 10 mm to the
// right of the label block on A4, 210 x 297 mm), rows at most 6, columns at
// most 2.
TackCheck checkTackSheet(const std::vector<TackSheet>& sheets, const TackSheet& values, TackEditMode mode,
                         std::size_t edited);

struct TackEdit {
    TackEditMode mode = TackEditMode::Add;
    std::size_t index = 0;  // Update: 0-based index in the list as read
    std::string originalId; // Update: the ID it had then
    TackSheet values;       // as typed; an empty ID in Update deletes
    // Update: the whole sheet as the screen read it (the screen always gives
    // it); the save acts only while the file still holds exactly that sheet.
    std::optional<TackSheet> original;
};
struct TackSave {
    bool ok = false;
    bool refused = false;
    std::string message;
};
// Checks again against the file as stored now and writes the change (the
// deletion counts as confirmed). Lines whose trimmed ID is empty are left
// out of the file.
TackSave saveTackSheet(const std::filesystem::path& file, const TackEdit& edit);

} // namespace tmv::settings
