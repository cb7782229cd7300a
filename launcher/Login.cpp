#include "launcher/Login.h"

#include "foundation/FileUtil.h"
#include "foundation/SharedListFile.h"
#include "foundation/SysStartUp.h"
#include "menus/Credentials.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"

namespace tmv::launcher {

namespace {

constexpr std::size_t kUserLineLimit = 999;

// The first `n` characters of a UTF-8 text.
std::string firstChars(std::string_view text, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n && pos < text.size(); ++i) {
        const std::size_t len = codec::utf8CharLength(text, pos);
        pos += len == 0 ? 1 : len;
    }
    return std::string(text.substr(0, pos));
}

} // namespace

UserEntry parseUserLine(std::string_view line) {
    const std::vector<std::string> f = foundation::SP_SplitCsvLine(line);
    auto field = [&f](std::size_t i) { return i < f.size() ? menus::trimHalfBlanks(f[i]) : std::string(); };
    return {field(0), field(1), field(2), field(3)};
}

std::vector<UserEntry> readUserIds(const std::filesystem::path& userFile,
                                   std::vector<foundation::ListLineDamage>* damage) {
    std::vector<UserEntry> users;
    std::vector<foundation::ListLineDamage> found;
    const std::vector<std::string> lines = foundation::readListFile(userFile, nullptr, &found);
    for (const std::string& line : lines) {
        if (users.size() >= kUserLineLimit)
            break;
        users.push_back(parseUserLine(line));
    }
    std::erase_if(found, [](const foundation::ListLineDamage& d) { return d.line > kUserLineLimit; });
    if (damage)
        *damage = std::move(found);
    return users;
}

std::string userFileProblem(const std::filesystem::path& userFile) {
    const records::FileRead read = records::readRegularFile(userFile);
    if (read.status == records::FileRead::Status::Missing)
        return "";
    const std::string head = "ユーザーの一覧を読み込めません。\n";
    if (!read.ok())
        return head + records::readProblemText(userFile, read);
    if (read.bytes.empty())
        return head + userFile.string() + " が空です。ファイルが壊れている可能性があります。";
    return "";
}

LoginCheck checkLogin(std::string_view typedId, std::string_view typedPassword,
                      const std::filesystem::path& userFile, std::string_view masterWord) {
    const std::string id = menus::trimHalfBlanks(typedId);
    const std::string password = menus::trimHalfBlanks(typedPassword);
    // The master word is a password, never a user: typed as the ID it would
    // be stored in the ID file and shown in every caption. Refused like any
    // unknown ID, so the answer tells nothing about the word.
    if (menus::isMasterWord(id, masterWord))
        return {kUnknownId, ""};
    if (menus::isMasterWord(password, masterWord))
        return {"OK", "2"};
    // A damaged list is told by name, never taken for an unknown ID or a
    // missing file.
    if (std::string problem = userFileProblem(userFile); !problem.empty())
        return {std::move(problem), ""};
    std::vector<foundation::ListLineDamage> damage;
    const std::vector<UserEntry> users = readUserIds(userFile, &damage);
    if (users.empty())
        return {kNoUserFile, ""};
    std::size_t nextDamaged = 0;
    for (std::size_t i = 0; i < users.size(); ++i) {
        // A damaged line logs nobody in: what it holds cannot be trusted.
        if (nextDamaged < damage.size() && damage[nextDamaged].line == i + 1) {
            ++nextDamaged;
            continue;
        }
        const UserEntry& user = users[i];
        if (user.id.empty() || !menus::equalsIgnoringCase(user.id, id))
            continue;
        if (!menus::equalsIgnoringCase(user.password, password))
            return {kWrongPassword, ""};
        return {"OK", firstChars(user.right, 1)};
    }
    if (!damage.empty())
        return {std::string(kUnknownId) + "\n\n" + foundation::listDamageText(userFile, damage) +
                    "\n保守可能な ID でログインし、ユーザー保守で直すか削除してください。",
                ""};
    return {kUnknownId, ""};
}

bool writeLogin(const std::filesystem::path& loginIdFile, std::string_view id, std::string_view level) {
    try {
        foundation::writeLoginIdFile(loginIdFile, firstChars(menus::trimHalfBlanks(id), 8),
                                     firstChars(level, 1));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace tmv::launcher
