/*
 * Moves a mail's body between its CP932 file and a table of decoded lines. Reading first settles
 * which file may be opened, then decodes the whole file and cuts it into lines; writing joins the
 * lines, encodes them and only then replaces the file. Both directions set the status to "NG" at
 * the start and to "OK" as the last step, so an early return already reports failure.
 */
#include "mail/prepare/MailBody.h"

#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"

#include <stdexcept>

namespace tmv::mail {

std::string mailBodyFileName(std::string_view mailNo) {
    return "HN" + std::string(mailNo) + ".TXT";
}

bool isMailBodyFileName(std::string_view name) {
    // 2 + 5 + 4 characters make 11, as in "HN00012.TXT". The length must be tested first, since
    // substr(7) throws on a name shorter than seven characters. Case counts: "hn00012.txt" is
    // refused.
    if (name.size() != 11 || name.substr(0, 2) != "HN" || name.substr(7) != ".TXT")
        return false;
    for (char c : name.substr(2, 5))
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::filesystem::path bodyFileInFolder(std::string_view storedPath, std::string_view elhbDir) {
    const std::string path = foundation::SP_TrimBlanks(storedPath);
    const auto cut = path.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (!isMailBodyFileName(name) || elhbDir.empty())
        return {};
    return std::filesystem::path(std::string(elhbDir)) / name;
}

void readMailBody(std::string_view path, std::string_view mode, std::string_view elhbDir,
                  MailBodyLines& lines, std::string& status) {
    lines.clear();
    status = "NG";
    if (foundation::SP_TrimBlanks(path).empty())
        return;
    // With "NO" the path is used untrimmed; the blank test above looks at a trimmed copy.
    const std::filesystem::path file =
        mode == kReadAsGiven ? std::filesystem::path(std::string(path)) : bodyFileInFolder(path, elhbDir);
    if (file.empty() || foundation::SP_FileExists(file) != "ARI")
        return;
    const auto bytes = records::readWholeFile(file);
    if (!bytes)
        return;
    const std::string text = codec::fromCp932Lossy(*bytes);
    std::size_t start = 0;
    while (start < text.size() && lines.size() < kMailBodyMaxLines) {
        const auto end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // "A\r\n\r\nB" gives "A", "" and "B": an LF right after a CR belongs to the same line end.
        // Text that stops at a line end leaves start at its size, so no extra empty line follows.
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    status = "OK";
}

void SP_ReadMailBody(std::string_view path, std::string_view mode, MailBodyLines& lines,
                     std::string& status) {
    readMailBody(path, mode, foundation::Sys().paths.ElhbDir, lines, status);
}

// A last line read without a line end gains one here, so reading and joining need not give back
// the same bytes.
std::string joinBodyLines(const MailBodyLines& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

void SP_WriteMailBody(const std::filesystem::path& path, const MailBodyLines& lines, std::string& status,
                      std::string* error) {
    status = "NG";
    std::string bytes;
    try {
        bytes = codec::toCp932(joinBodyLines(lines));
    } catch (const std::exception&) {
        if (error)
            *error = "本文に保存できない文字「" + codec::firstUnrepresentable(joinBodyLines(lines)) +
                     "」があります。";
        return;
    }
    try {
        records::replaceFileAtomically(path, bytes);
    } catch (const std::exception& e) {
        if (error)
            *error = "本文ファイル " + path.string() + " が書き込めません。\n" + e.what();
        return;
    }
    status = "OK";
}

} // namespace tmv::mail
