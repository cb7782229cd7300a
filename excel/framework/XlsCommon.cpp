/*
 * Small helpers for the programs that write books: cell-range texts, the test for an open book,
 * progress counting and the output book's name. A typed name goes through checkXlsBookName, which
 * answers with a refusal or with the text to keep in the box, and which may create the documents
 * folder on the way. formBookName and appendReportName work on the text alone and touch no disk.
 * The cancel word is one string shared by the whole process.
 */
#include "excel/framework/XlsCommon.h"

#include "excel/framework/BookLock.h"

#include "foundation/FileDialog.h"
#include "foundation/FileUtil.h"
#include "foundation/TextUtil.h"
#include "platform/records/Permissions.h"

#include <cstdlib>

namespace tmv::excel {

namespace fs = std::filesystem;

namespace {

// Only a to z change, so the bytes of Japanese characters in UTF-8 stay as they are and the length
// is kept.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool endsWithCi(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && upper(s.substr(s.size() - tail.size())) == upper(tail);
}

std::string withCommas(std::int64_t v) {
    std::string digits = std::to_string(v < 0 ? -v : v);
    std::string out;
    int n = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        // Digits are taken from the right and a comma goes in before the 4th, the 7th and so on:
        // 1234567 gives "1,234,567". Testing n first keeps a comma from ending up behind the last
        // digit.
        if (n && n % 3 == 0) out.insert(out.begin(), ',');
        out.insert(out.begin(), *it);
        ++n;
    }
    return (v < 0 ? "-" : "") + out;
}

} // namespace

std::string SP_XlsColumnLetters(std::int32_t column) {
    std::string out;
    while (column > 0) {
        // The letters have no zero digit, hence the minus 1 in both steps: 28 gives B (27 % 26 =
        // 1), then 27 / 26 = 1 gives A, so "AB"; 26 gives Z and ends at 0.
        out.insert(out.begin(), static_cast<char>('A' + (column - 1) % 26));
        column = (column - 1) / 26;
    }
    return out;
}

std::string SP_XlsRangeText(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2) {
    return SP_XlsColumnLetters(col1) + std::to_string(row1) + ":" + SP_XlsColumnLetters(col2) + std::to_string(row2);
}

std::int16_t SP_XlsIsInstalled() { return 1; }

std::int16_t SP_XlsIsRunning(const fs::path& book) {
    return checkBookLock(book).state == LockState::Live ? 1 : 0;
}

std::string& XlsCancelFlag() {
    // Callers get a reference to this one string, so a word assigned through it is what
    // xlsCancelled() reads from then on.
    static std::string flag;
    return flag;
}

bool ProgressTicker::count(std::int32_t every) {
    ++counter_;
    if (counter_ != static_cast<std::int16_t>(every)) return false;
    counter_ = 0;
    return true;
}

std::string ProgressTicker::counterText(std::int32_t done, std::int32_t total) {
    // A zero leaves its side empty: 0 of 5678 shows "/5,678".
    auto part = [](std::int32_t v) { return v == 0 ? std::string() : withCommas(v); };
    return part(done) + "/" + part(total);
}

bool ProgressPacer::due(Clock::time_point now) {
    if (last_ && now - *last_ < interval_) return false;
    // The time moves only on a true answer; refused calls do not push the next refresh back.
    last_ = now;
    return true;
}

int ProgressTicker::barValue(std::int32_t done, std::int32_t total) {
    if (total == 0) return -1;
    float ratio = static_cast<float>(done) / static_cast<float>(total);
    if (ratio > 1) return -1;
    // The fraction is cut off, not rounded: 1 of 8 gives 12.
    return static_cast<int>(ratio * 100);
}

fs::path SP_GetSpecialFolder(int) {
    return fs::path(foundation::documentsFolder());
}

namespace {

constexpr const char* kBadNameChars = "\\,*?<>|:";

// Why SP_CheckPathName refuses a name, for the second line of the refusal.
std::string pathNameProblem(const std::string& full, const std::string& folder, const std::string& base) {
    // The first reason that fits is the one told; the last line covers a refusal that none of
    // these tests explains.
    if (base.empty()) return "ファイル名がありません（フォルダだけが指定されています）。";
    if (full.find_first_of(kBadNameChars) != std::string::npos)
        return "ファイル名に使えない文字（\\ , * ? < > | :）が含まれています。";
    // With an error code the file tests answer false on a path they cannot examine, instead of
    // throwing while a message is being built.
    std::error_code ec;
    if (fs::is_directory(full, ec)) return "同じ名前のフォルダがあります。";
    if (!folder.empty() && !fs::is_directory(folder, ec)) return "フォルダがありません: " + folder;
    if (fs::exists(full, ec)) return "このファイルは読み書きできません。";
    return "使えない名前です。";
}

} // namespace

BookNameCheck checkXlsBookName(std::string_view boxText, const fs::path& documents) {
    BookNameCheck out;
    std::string name = foundation::SP_TrimBlanks(boxText);
    out.text = std::string(boxText);
    if (name.empty()) {
        out.message = "指定して下さい";
        return out;
    }
    std::string folder, base;
    foundation::SP_SplitPath(name, folder, base);
    // a bare name goes to the documents folder, which is made when missing
    std::string full = name;
    if (folder.empty()) {
        if (documents.empty()) {
            out.message = "正しいファイル名ではありません\nマイドキュメントのフォルダが分かりません。フォルダも指定してください。";
            return out;
        }
        folder = (documents / "").string();
        full = (documents / name).string();
        std::error_code ec;
        // The folder is made before the path check below, so that the check finds it in place, but
        // not for a name that has no file part or holds a forbidden character.
        if (!base.empty() && name.find_first_of(kBadNameChars) == std::string::npos && !fs::exists(documents, ec)) {
            try {
                records::makeFolders(documents);
            } catch (const std::exception&) {
                out.message = "正しいファイル名ではありません\nマイドキュメントのフォルダを作成できません: " +
                              documents.string();
                return out;
            }
        }
    }
    if (base.empty() || foundation::SP_CheckPathName(full) != "OK") {
        out.message = "正しいファイル名ではありません\n" + pathNameProblem(full, folder, base);
        return out;
    }
    // Only a bare name that passed the path check changes the box; the completed text stays even
    // if the extension is refused next.
    if (full != name) out.text = full;
    std::string f2, b2, ext;
    foundation::SP_SplitPathExt(name, f2, b2, ext);
    // A name without an extension passes here, because formBookName adds ".xlsx" to it.
    if (!ext.empty() && upper(ext) != "XLS" && upper(ext) != "XLSX") {
        out.message = "エクセルファイル(XLS)以外は扱えません。";
        return out;
    }
    out.ok = true;
    return out;
}

std::string formBookName(std::string_view bookName) {
    std::string name = foundation::SP_TrimBlanks(bookName);
    if (name.empty()) return name;
    std::string folder, base, ext;
    foundation::SP_SplitPathExt(name, folder, base, ext);
    if (ext.empty()) return name + ".xlsx";
    // Four characters are the dot and three letters: "a.XLS" becomes "a.xlsx".
    if (upper(ext) == "XLS") return name.substr(0, name.size() - 4) + ".xlsx";
    return name;
}

std::string appendReportName(std::string_view bookName, std::string_view reportName) {
    std::string name(bookName);
    if (reportName.empty() || name.find(reportName) != std::string::npos) return name;
    // The ending is compared without regard to case but copied back as typed: "list.Xls" with
    // report "DM" gives "list_DM.Xls".
    for (std::string_view ext : {".XLSX", ".XLS"})
        if (endsWithCi(name, ext))
            return name.substr(0, name.size() - ext.size()) + "_" + std::string(reportName) +
                   name.substr(name.size() - ext.size());
    return name + "_" + std::string(reportName);
}

} // namespace tmv::excel
