/*
 * Converts classification groups between CSV lines and records, and reads or replaces them in the
 * shared file. Both directions meet in groupOfLine and classGroupLine, which must keep the same
 * field order. Reading checks the text before it fills the caller's array, while saving does its
 * comparison and rebuilding inside the callback of updateSharedListFile, on the lines handed to it
 * there.
 */
#include "extraction/ClassGroups.h"

#include "extraction/ExtractError.h"
#include "extraction/ExtractUtil.h"
#include "foundation/FileUtil.h"
#include "foundation/SharedListFile.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"

#include <algorithm>

namespace tmv::extraction {
namespace {

ClassGroupRec groupOfLine(std::string_view line) {
    const std::vector<std::string> fields = foundation::SP_SplitCsvLine(line);
    auto field = [&](std::size_t n) { // 1-based; a missing field is empty
        return n <= fields.size() ? util::trimHalfBlanks(fields[n - 1]) : std::string();
    };
    ClassGroupRec group;
    group.number = field(1);
    group.name = field(2);
    group.itemCount = kClassItemCount;
    // The number and name take fields 1 and 2, so item k has its code at 2k+1 and its name at
    // 2k+2: item 1 at 3 and 4, item 20 at 41 and 42.
    for (int k = 1; k <= kClassItemCount; ++k) {
        group.codes[k - 1] = field(2 * k + 1);
        group.names[k - 1] = field(2 * k + 2);
    }
    // Searching from the end keeps gaps inside the count: with only items 1 and 5 named, itemCount
    // is 5, not 2.
    for (int k = kClassItemCount; k >= 1; --k) {
        if (!group.names[k - 1].empty()) {
            group.itemCount = k;
            break;
        }
    }
    return group;
}

} // namespace

std::string classGroupLine(int g, const ClassGroupRec& group) {
    std::vector<std::string> fields;
    fields.reserve(2 + 2 * kClassItemCount);
    // The number comes from the line's position g; group.number is not used, so a record with an
    // empty number still gets the right one.
    fields.push_back(foundation::SP_FormatRight(g, "00"));
    fields.push_back(group.name);
    for (int k = 0; k < kClassItemCount; ++k) {
        fields.push_back(group.codes[k]);
        fields.push_back(group.names[k]);
    }
    return foundation::SP_JoinCsvLine(fields, foundation::CsvQuote::Always, foundation::CsvEnd::CommaAfterLast);
}

std::string saveClassGroup(const std::filesystem::path& file, int g, const ClassGroupRec& group,
                           const ClassGroupRec* loaded) {
    if (g < 1 || g > kClassGroupCount)
        return "分類の番号が正しくありません。";
    ClassGroupRec saved;
    saved.name = util::trimHalfBlanks(group.name);
    for (int k = 0; k < kClassItemCount; ++k) {
        saved.codes[k] = foundation::SP_FormatRight(k + 1, "00");
        saved.names[k] = util::trimHalfBlanks(group.names[k]);
    }
    const foundation::ListUpdate update =
        foundation::updateSharedListFile(file, [&](std::vector<std::string>& lines, std::string& reason) {
            if (loaded) {
                const std::size_t i = static_cast<std::size_t>(g - 1);
                const ClassGroupRec now = i < lines.size() ? groupOfLine(lines[i]) : ClassGroupRec{};
                // Item names are compared untrimmed on the loaded side, so loaded should hold them
                // as readClassGroups gave them. Codes and number are not compared, since a
                // difference there is no change of wording.
                if (util::trimHalfBlanks(now.name) != util::trimHalfBlanks(loaded->name) ||
                    now.names != loaded->names) {
                    reason =
                        std::string(kMsgClassChangedMeanwhile) +
                        "\n入力した内容は画面に残っています。もう一度保存すると、この内容で上書きします。";
                    return foundation::ListChange::Refuse;
                }
            }
            std::vector<std::string> out;
            for (int n = 1; n <= kClassGroupCount; ++n) {
                const std::size_t i = static_cast<std::size_t>(n - 1);
                // A short file is filled up to eight lines: saving group 3 into a file of one line
                // keeps group 1, writes group 3 and leaves 2 and 4 to 8 empty.
                const ClassGroupRec current = n == g ? saved : i < lines.size() ? groupOfLine(lines[i]) : ClassGroupRec{};
                out.push_back(classGroupLine(n, current));
            }
            for (std::size_t i = kClassGroupCount; i < lines.size(); ++i)
                out.push_back(lines[i]);
            lines = std::move(out);
            return foundation::ListChange::Write;
        });
    return update.ok ? std::string() : update.reason;
}

bool readClassGroups(const std::filesystem::path& file, std::span<ClassGroupRec> groups) {
    const records::FileRead read = records::readRegularFile(file);
    if (read.status == records::FileRead::Status::Missing)
        return false;
    if (!read.ok()) // a folder, a link, a FIFO: named, never taken for no groups
        throw ExtractError("分類情報のファイルを読み込めません。\n" + records::readProblemText(file, read));
    std::string text;
    try {
        text = codec::fromCp932(read.bytes);
    } catch (const codec::CodecError&) {
        throw ExtractError("分類情報のファイルに読めない文字があります。\n" + file.string());
    }
    const auto lines = foundation::SP_SplitLines(text);
    // Every field is written in quotes: a line that stops inside a quoted
    // field is a file cut short (the user is told; nothing half is taken).
    for (std::size_t g = 0; g < lines.size() && g < static_cast<std::size_t>(kClassGroupCount); ++g) {
        // A quote inside a name is doubled and so adds two, which leaves a whole line with an even
        // count. The check runs over the lines before any group is filled, so a throw here leaves
        // the caller's array untouched.
        if (std::count(lines[g].begin(), lines[g].end(), '"') % 2 != 0)
            throw ExtractError("分類情報のファイルが壊れています（途中で切れています）。\n" + file.string());
    }
    for (std::size_t g = 0; g < lines.size() && g < groups.size(); ++g) {
        groups[g] = groupOfLine(lines[g]);
    }
    return true;
}

} // namespace tmv::extraction
