// The classification groups: the shop's own groups of customer items, read
// from S3BUNRU.DAT in the DATA folder of the system folder. Each line holds
// one group, every field in double quotes and followed by a comma: the group
// number ("01"), the group name, then for items 1 to 20 the item code and the
// item name. Line g is group g; the file has eight lines, of which groups 1 to
// 4 are used.
#pragma once

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tmv::extraction {

inline constexpr std::string_view kClassGroupFileName = "S3BUNRU.DAT";
inline constexpr int kClassGroupCount = 8; // lines the classification maintenance writes
inline constexpr int kClassItemCount = 20; // items of a group

struct ClassGroupRec {
    std::string number;                             // "01" to "08"
    std::string name;                               // caption of the group
    std::array<std::string, kClassItemCount> codes; // "01" to "20"
    std::array<std::string, kClassItemCount> names; // empty where the group has no such item
    int itemCount = 0; // position of the last named item; 20 when no item is named

    bool operator==(const ClassGroupRec&) const = default;
};

// The line written for group g (1-based): every field in double quotes (a
// quote inside a name doubled) and followed by a comma: "0g", the name, then
// code and name of items 1 to 20. readClassGroups reads it back as written.
std::string classGroupLine(int g, const ClassGroupRec& group);

// Stores one group under the shared-list lock on the file as it is stored
// now (foundation/SharedListFile.h): the file is read again, line g is
// replaced by the group (name and item names trimmed, codes 01 to 20), the
// other groups of the eight are rewritten as read, trimmed (a missing line
// becomes an empty group), and lines after the eighth are kept as they are.
// The other groups are never taken from a screen, so a group another PC
// saved meanwhile stays. With `loaded` (group g as the screen read it) the
// group is written only while the file still holds that group: a group
// another PC changed meanwhile is not overwritten unseen (the answer then
// starts with kMsgClassChangedMeanwhile). Answers "" when written, else the
// reason for the user.
inline constexpr std::string_view kMsgClassChangedMeanwhile =
    "この分類は、画面を開いた後に他の端末で変更されています。";
std::string saveClassGroup(const std::filesystem::path& file, int g, const ClassGroupRec& group,
                           const ClassGroupRec* loaded = nullptr);

// Fills groups[g - 1] from line g of the file, for as many lines as both the
// file and the array hold; entries without a line keep what they held. Fields
// are trimmed of half-width blanks. False, and nothing changed, when the file
// cannot be opened. Throws ExtractError when it holds bytes that are no CP932
// text.
bool readClassGroups(const std::filesystem::path& file, std::span<ClassGroupRec> groups);

} // namespace tmv::extraction
