/*
 * Reads the login's user list, formats its lines and applies one addition, change or deletion to
 * it. saveUserEdit first normalizes the values, then works inside the callback of
 * updateSharedListFile: it finds the edited entry again in the lines as stored, runs checkUserEdit
 * on that list and only then changes the lines. checkUserEdit touches no file, so a caller can run
 * it beforehand on the list it holds. Entry i always stands for line i, which lets an index found
 * among the users address the line to replace or erase.
 */
#include "settings/UserFile.h"

#include "foundation/FileUtil.h"
#include "foundation/SharedListFile.h"
#include "foundation/TextUtil.h"
#include "menus/Credentials.h"
#include "platform/codec/Cp932.h"

#include <algorithm>

namespace tmv::settings {
namespace {

constexpr std::size_t kFieldBytes = 8;

bool hasSeparator(std::string_view text) {
    return text.find(',') != std::string_view::npos || text.find('"') != std::string_view::npos;
}

// Blank at either end: half-width, full-width blank or tab (the login trims
// half-width blanks; none of them can be seen in a masked field).
bool blankAtEnds(std::string_view text) {
    // A full-width blank takes several bytes in UTF-8, so it needs starts_with and ends_with where
    // the half-width ones are a single char. The test for empty text comes first because front and
    // back need at least one character.
    constexpr std::string_view kWideBlank = "\u3000";
    auto halfBlank = [](char c) { return c == ' ' || c == '\t'; };
    return !text.empty() && (halfBlank(text.front()) || halfBlank(text.back()) ||
                             text.starts_with(kWideBlank) || text.ends_with(kWideBlank));
}

bool fitsField(std::string_view text) {
    return codec::isAllHalfWidth(text) && codec::byteWidth(text) <= kFieldBytes;
}

// Only blanks and tabs count as blank; a line of bare commas is not, and survives a save.
bool isBlankLine(std::string_view line) {
    return foundation::plainTrim(line).find_first_not_of('\t') == std::string::npos;
}

// The entries the login reads: the first 999 lines.
std::vector<UserEntry> entriesOf(const std::vector<std::string>& lines) {
    std::vector<UserEntry> users;
    const std::size_t n = std::min(lines.size(), kUserCapacity);
    users.reserve(n);
    // Each line gives an entry, even an empty one; skipping any would break the match between
    // entry index and line index.
    for (std::size_t i = 0; i < n; ++i)
        users.push_back(launcher::parseUserLine(lines[i]));
    return users;
}

} // namespace

std::filesystem::path userFile(std::string_view dataDir) {
    return std::filesystem::path(std::string(dataDir)) / std::string(kUserFileName);
}

std::vector<UserEntry> readUsers(const std::filesystem::path& file, std::string* problem) {
    return entriesOf(foundation::readListFile(file, problem));
}

std::string userLine(const UserEntry& user) {
    return foundation::SP_JoinCsvLine({user.right, user.id, user.password, user.memo});
}

std::string userListLine(std::size_t index, const UserEntry& user) {
    std::string id = user.id;
    const std::size_t width = codec::byteWidth(id);
    if (width < kFieldBytes)
        id += std::string(kFieldBytes - width, ' ');
    // Both texts for the right are three full-width characters, so the memos line up.
    return foundation::SP_FormatRight(static_cast<std::int64_t>(index), "000") + ":" + id + " " +
           (user.right == kMaintRight ? "保守可" : "　　　") + " " + user.memo;
}

UserCheck checkUserEdit(const std::vector<UserEntry>& users, const UserEdit& edit) {
    const bool update = edit.mode == UserEditMode::Update;
    const std::string id = menus::trimHalfBlanks(edit.values.id);
    const std::string& password = edit.values.password;
    // In Add no entry is the edited one, whatever index the edit carries.
    auto isEdited = [&](std::size_t j) { return update && j == edit.index; };

    if (update) {
        // Looks for a maintenance user other than the edited one. If there is none, the edited
        // entry must stay and must end with right "2", even when it did not have that right
        // before.
        bool otherMaint = false;
        for (std::size_t j = 0; j < users.size(); ++j)
            if (!isEdited(j) && users[j].right == kMaintRight)
                otherMaint = true;
        if (!otherMaint && id.empty())
            return {std::string(kMsgLastMaintDelete)};
        if (!otherMaint && edit.values.right != kMaintRight)
            return {std::string(kMsgLastMaintLower)};
    }
    if (id.empty()) {
        if (!update)
            return {std::string(kMsgNoId)};
        // An emptied ID ends the check here, so what is left in the password or memo cannot block
        // a deletion.
        return {"", true};
    }
    // U+FFFD stands where a character could not be decoded; saving it would put the mark in place
    // of the original text for good.
    for (const std::string* field : {&id, &password, &edit.values.memo})
        if (field->find("\uFFFD") != std::string::npos)
            return {std::string(kMsgDamagedChar)};
    if (hasSeparator(id) || hasSeparator(password))
        return {std::string(kMsgSeparatorInId)};
    if (!fitsField(id))
        return {std::string(kMsgIdForm)};
    // Comes before the width test so that a full-width blank at an end gets the message about
    // blanks, not the one about length and width.
    if (blankAtEnds(password))
        return {std::string(kMsgPasswordBlanks)};
    if (!fitsField(password))
        return {std::string(kMsgPasswordForm)};
    if (edit.values.memo.find_first_of("\r\n") != std::string::npos)
        return {std::string(kMsgMemoLineBreak)};
    // "abc" collides with "ABC". The edited entry is passed over, so a user can change just the
    // case of their own ID, and entries without an ID never collide.
    for (std::size_t j = 0; j < users.size(); ++j)
        if (!isEdited(j) && !users[j].id.empty() && menus::equalsIgnoringCase(users[j].id, id))
            return {std::string(kMsgDuplicateId)};
    return {};
}

UserSave saveUserEdit(const std::filesystem::path& file, const UserEdit& edit) {
    UserEntry values = edit.values;
    values.id = menus::trimHalfBlanks(values.id);
    values.memo = menus::trimHalfBlanks(values.memo);
    // Any right other than "2" is stored as "1".
    values.right = values.right == kMaintRight ? std::string(kMaintRight) : std::string(kNormalRight);

    const foundation::ListUpdate update = foundation::updateSharedListFile(
        file, foundation::DamagedLines::KeepAsStored,
        [&](std::vector<std::string>& lines, std::string& reason) {
            const std::vector<UserEntry> users = entriesOf(lines);
            // A copy, because its index must follow the entry to where it is stored now; with the
            // old index checkUserEdit would take another user for the edited one.
            UserEdit fresh = edit;
            fresh.values = values;
            if (edit.mode == UserEditMode::Update) {
                // The same entry as on the screen: at its index when it still
                // has its ID there, else the first entry of that exact ID.
                std::size_t found = users.size();
                // With the original given, all four fields must match, so a password changed
                // elsewhere is enough to refuse the save.
                const auto same = [&](const UserEntry& user) {
                    if (!edit.original)
                        return user.id == edit.originalId;
                    return user.id == edit.original->id && user.right == edit.original->right &&
                           user.password == edit.original->password && user.memo == edit.original->memo;
                };
                if (edit.index < users.size() && same(users[edit.index]))
                    found = edit.index;
                else
                    for (std::size_t j = 0; j < users.size() && found == users.size(); ++j)
                        if (same(users[j]))
                            found = j;
                if (found == users.size() || edit.originalId.empty()) {
                    reason = std::string(kMsgGone);
                    return foundation::ListChange::Refuse;
                }
                fresh.index = found;
            }
            const UserCheck check = checkUserEdit(users, fresh);
            if (!check.refusal.empty()) {
                reason = check.refusal;
                return foundation::ListChange::Refuse;
            }
            // Replaces or erases while fresh.index still counts the lines as stored; dropping the
            // blank lines first would move the entry.
            if (edit.mode == UserEditMode::Update) {
                if (values.id.empty())
                    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(fresh.index));
                else
                    lines[fresh.index] = userLine(values);
            }
            std::erase_if(lines, [](const std::string& line) { return isBlankLine(line); });
            if (edit.mode == UserEditMode::Add) {
                // Counted after blank lines are gone, so these free places, while lines beyond the
                // 999th count as well.
                if (lines.size() >= kUserCapacity) {
                    reason = std::string(kMsgFull);
                    return foundation::ListChange::Refuse;
                }
                lines.push_back(userLine(values));
            }
            return foundation::ListChange::Write;
        });
    return UserSave{update.ok, update.refused, update.reason};
}

} // namespace tmv::settings
