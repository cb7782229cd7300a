// No file of the suite is opened, made, moded, renamed or removed by a path
// that a racer could turn between two steps: outside the platform's file
// layer (platform/records), every such call goes through the walk by handle
// (records::Folder, openRegular, removeFile, renameFile, StagedFile, ...).
// The source itself is scanned, so a call added later fails here. A line may
// name a fixed system file (the process table, the null device) by saying so
// in a comment: "not a user path: <why>".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kMarker = "not a user path";

// Comments and the insides of string and character literals blanked, the
// lines kept where they were.
std::string codeOnly(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < n; ++i)
            out += text[i] == '\n' ? '\n' : ' ';
    };
    std::size_t i = 0;
    while (i < n) {
        if (text.compare(i, 2, "//") == 0) {
            const std::size_t end = std::min(text.find('\n', i), n);
            blank(i, end);
            i = end;
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t close = text.find("*/", i + 2);
            const std::size_t end = close == std::string::npos ? n : close + 2;
            blank(i, end);
            i = end;
        } else if (text.compare(i, 2, "R\"") == 0 && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
            const std::size_t open = text.find('(', i);
            const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
            const std::size_t found = open == std::string::npos ? std::string::npos : text.find(close, open);
            const std::size_t end = found == std::string::npos ? n : found + close.size();
            out += "\"\"";
            blank(i + 2, end);
            i = end;
        } else if (text[i] == '"' || (text[i] == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
            const char quote = text[i];
            std::size_t j = i + 1;
            while (j < n && text[j] != quote && text[j] != '\n')
                j += text[j] == '\\' ? 2 : 1;
            out += quote;
            blank(i + 1, j);
            if (j < n && text[j] == quote)
                out += quote;
            i = j + 1;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// A call by path: the file-system functions of the C library, of
// std::filesystem and of Qt that take a path and would follow a link, wait
// on a FIFO, or act on whatever the name leads to by then.
const std::vector<std::regex>& pathCalls() {
    static const std::vector<std::regex> calls = [] {
        const char* before = R"((?:^|[^\w.>:]))"; // not a member, not another namespace's
        std::vector<std::string> patterns = {
            R"(\b(?:fs|std::filesystem)::(?:remove|remove_all|rename|permissions|copy|copy_file|copy_symlink|create_directory|create_directories|create_symlink|create_directory_symlink|create_hard_link|resize_file)\s*\()",
            std::string(before) + R"((?:std)?::(?:mkstemp|mkostemp|mkdtemp|rename|unlink|open|creat|mkdir|rmdir|chmod|chown|lchown|truncate|stat|lstat|link|symlink|fopen|freopen|opendir|mkfifo|utime|utimes)\s*\()",
            std::string(before) + R"((?:std)?::remove\s*\([^,]*\)\s*[;)])",
            std::string(before) + R"(rename\s*\([^(),]*,)",
            std::string(before) + R"((?:unlink|mkstemp|mkostemp|mkstemps|mkdtemp|tmpfile|tmpnam|fopen|freopen|chmod|mkdir|rmdir|lstat|creat|opendir|mkfifo)\s*\()",
            R"(\bstd::(?:ofstream|ifstream|fstream)(?:\s+\w+)?\s*[({]\s*[^\s)}])",
            R"(\bQFile::(?:remove|rename|copy|link|setPermissions|resize)\b)",
            R"(\bQ(?:File|SaveFile|TemporaryFile|TemporaryDir|LockFile)(?:\s+\w+)?\s*[({])",
            R"(<Q(?:File|SaveFile|TemporaryFile|TemporaryDir|LockFile)>\s*\()",
            R"(\bQDir\b.*\.(?:mkpath|mkdir|remove|rename|removeRecursively)\s*\()",
            // The C library's text follows the locale: never shown to the user.
            std::string(before) + R"((?:std::)?strerror\s*\()",
        };
        std::vector<std::regex> out;
        for (const std::string& p : patterns)
            out.emplace_back(p, std::regex::ECMAScript | std::regex::optimize);
        return out;
    }();
    return calls;
}

// A quick look before the patterns: a line with none of these words calls
// nothing of the kind.
bool mayCall(const std::string& line) {
    static const char* const kWords[] = {"remove", "rename", "unlink", "mk",   "open", "creat",   "dir",
                                         "chmod",  "chown",  "trunc",  "stat", "link", "fstream", "QFile",
                                         "QSave",  "QTemp",  "QLock",  "copy", "perm", "resize",  "utime",
                                         "tmp",    "fifo",   "strerror"};
    for (const char* word : kWords)
        if (line.find(word) != std::string::npos)
            return true;
    return false;
}

// The lines of `text` (a C++ source) that call the file system by path.
std::vector<int> pathCallLines(const std::string& text) {
    std::vector<int> found;
    std::istringstream code(codeOnly(text)), original(text);
    std::string line, raw;
    int number = 0;
    while (std::getline(code, line) && std::getline(original, raw)) {
        ++number;
        if (!mayCall(line) || raw.find(kMarker) != std::string::npos)
            continue;
        for (const std::regex& call : pathCalls())
            if (std::regex_search(line, call)) {
                found.push_back(number);
                break;
            }
    }
    return found;
}

// SQLite opened by hand: its own files (the journal, the WAL beside a
// database of the shared tree) would be opened by SQLite's default open,
// through a link and waiting on a FIFO. Only the database layer
// (platform/db) opens connections, through the suite's checked open.
std::vector<int> bareSqliteOpenLines(const std::string& text) {
    static const std::regex open(R"(\bsqlite3_open(?:_v2|16)?\s*\()", std::regex::ECMAScript | std::regex::optimize);
    std::vector<int> found;
    std::istringstream code(codeOnly(text));
    std::string line;
    int number = 0;
    while (std::getline(code, line)) {
        ++number;
        if (line.find("sqlite3_open") != std::string::npos && std::regex_search(line, open))
            found.push_back(number);
    }
    return found;
}

TEST(PathCalls, TheScannerFindsSqliteOpenedByHand) {
    EXPECT_EQ(bareSqliteOpenLines("if (sqlite3_open_v2(f.c_str(), &db, flags, nullptr) != SQLITE_OK)"),
              std::vector<int>{1});
    EXPECT_EQ(bareSqliteOpenLines("x;\nsqlite3_open(name, &db);"), std::vector<int>{2});
    EXPECT_TRUE(bareSqliteOpenLines("db::openBareConnection(file, SQLITE_OPEN_READWRITE, &db);").empty());
    EXPECT_TRUE(bareSqliteOpenLines("// sqlite3_open_v2(file) would follow the journal").empty());
}

// The scanner itself: what it must catch and what it must let pass.
TEST(PathCalls, TheScannerTellsCallsByPathFromCallsByHandle) {
    const char* caught[] = {
        "fs::remove(file, ec);",
        "std::filesystem::remove_all(dir);",
        "std::filesystem::rename(a, b, ec);",
        "if (::rename(a.c_str(), b.c_str()) != 0)",
        "std::rename(tmp.c_str(), target.c_str());",
        "::unlink(path.c_str());",
        "unlink(p);",
        "int fd = ::mkostemp(temp.data(), O_CLOEXEC);",
        "mkstemp(buf);",
        "const int fd = ::open(file.c_str(), O_RDONLY);",
        "std::FILE* f = std::fopen(path.c_str(), \"wb\");",
        "std::ofstream(out) << text;",
        "std::ofstream out(file, std::ios::binary);",
        "std::ifstream in(config / \"user-dirs.dirs\");",
        "QFile f(path);",
        "QFile::remove(path_);",
        "auto lock = std::make_unique<QLockFile>(path);",
        "fs::permissions(path_, mode, ec);",
        "::chmod(victim.c_str(), 0600);",
        "std::filesystem::create_directories(desktop);",
        "fs::create_directory(outDir, ec);",
        "if (::lstat(file_.c_str(), &present) == 0)",
        "return ::stat(file.c_str(), &st) == 0;",
        "fs::copy_file(pdf, file, fs::copy_options::none, ec)",
        "std::remove(path.c_str());",
        "error = std::strerror(errno);",
    };
    for (const char* line : caught)
        EXPECT_EQ(pathCallLines(line), std::vector<int>{1}) << line;
    const char* passed[] = {
        "const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW);",
        "::unlinkat(dir.fd(), temp.c_str(), 0);",
        "::renameat(dir, a, dir, b);",
        "records::removeFile(file);",
        "log.open(&error);",
        "auto book = xlsx::Book::open(readable);",
        "Database::open(file, Mode::ReadWrite);",
        "z.erase(std::remove(z.begin(), z.end(), '-'), z.end());",
        "if (::fstat(fd, &st) != 0 || ::ftruncate(fd, 0) != 0)",
        "::fchmod(fd, 0600);",
        "std::ifstream in;",
        "buf += escapeXml(rename(text));",
        "// fs::remove(file) would follow a link",
        "message = \"::unlink(x) failed\";",
        "zip_fopen(zip, part.c_str(), 0);",
        "const int null = ::open(\"/dev/null\", O_RDWR); // not a user path: the null device",
        "#include <QFile>",
    };
    for (const char* line : passed)
        EXPECT_TRUE(pathCallLines(line).empty()) << line;
    // Lines are counted across comments and literals that span lines.
    EXPECT_EQ(pathCallLines("/* a\n b */\nconst char* s = \"x\";\n::unlink(p);\n"), std::vector<int>{4});
}

// Every source of the suite outside the platform's file layer, the tests and
// the tools (and the generators that run while it is built).
TEST(PathCalls, NoSourceOutsideTheFileLayerCallsTheFileSystemByPath) {
    const fs::path root = TMV_SOURCE_DIR;
    std::vector<std::string> offenders;
    std::size_t scanned = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = it->path().lexically_relative(root);
        const std::string first = rel.begin()->string();
        if (it->is_directory()) {
            const std::string name = it->path().filename().string();
            if (first.starts_with("build") || first.starts_with(".") || first == "tests" || first == "tools" ||
                first == "cmake" || rel == fs::path("platform/records") || name == "gen")
                it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (ext != ".cpp" && ext != ".h")
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        ++scanned;
        for (const int line : pathCallLines(text.str()))
            offenders.push_back(rel.string() + ":" + std::to_string(line));
        if (rel.parent_path() != fs::path("platform/db"))
            for (const int line : bareSqliteOpenLines(text.str()))
                offenders.push_back(rel.string() + ":" + std::to_string(line) + " (SQLite opened by hand)");
    }
    EXPECT_GT(scanned, 100u) << "the source tree was not found at " << root;
    EXPECT_TRUE(offenders.empty()) << "calls by path (walk by handle instead, see platform/records):\n"
                                   << ::testing::PrintToString(offenders);
}

} // namespace
