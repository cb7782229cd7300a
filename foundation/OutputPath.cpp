#include "foundation/OutputPath.h"

#include "foundation/FileDialog.h"
#include "foundation/SysStartUp.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::foundation {
namespace fs = std::filesystem;

namespace {

fs::path withoutTrailingSlash(const fs::path& p) {
    fs::path n = p.lexically_normal();
    return n.has_filename() || n == n.root_path() ? n : n.parent_path();
}

// The parts of `file` below `base`, or empty when it is not strictly below.
fs::path partsUnder(const fs::path& file, const fs::path& base) {
    if (base.empty() || !base.is_absolute())
        return {};
    const fs::path rel = file.lexically_relative(withoutTrailingSlash(base));
    if (rel.empty() || rel == "." || *rel.begin() == "..")
        return {};
    return rel;
}

} // namespace

fs::path outputPathFor(std::string_view pathText) {
    if (pathText.empty())
        return {};
    const fs::path given{std::string(pathText)};
    if (given.is_absolute())
        return given.lexically_normal();
    return (fs::path(documentsFolder()) / given).lexically_normal();
}

std::string outputPathProblem(const fs::path& file, std::string_view setting, const fs::path& documents) {
    const std::string where = "（設定: " + std::string(setting) + "）";
    if (file.empty())
        return "出力ファイル名がありません" + where;
    const fs::path rel = partsUnder(file, documents);
    if (rel.empty() || !file.has_filename())
        return "出力ファイル " + file.string() + " には書き込みません。出力先は文書フォルダ (" +
               withoutTrailingSlash(documents).string() + ") の中のファイルに限ります" + where;
    for (const fs::path& part : rel)
        if (part.string().starts_with("."))
            return "出力ファイル " + file.string() + " には書き込みません。隠しファイルや隠しフォルダには出力しません" +
                   where;
    return "";
}

fs::path numberedOutputFile(const fs::path& file, int n) {
    char number[16];
    std::snprintf(number, sizeof number, "-%03d", n);
    fs::path numbered = file.parent_path() / file.stem();
    numbered += number;
    numbered += file.extension();
    return numbered;
}

namespace {

// The files this process made, by the name asked for: a later job of the same
// run that appends goes on in its own file, and in no other.
struct MadeFile {
    std::string name; // the numbered file's last part
    dev_t dev = 0;
    ino_t ino = 0;
};
std::map<std::string, MadeFile>& madeFiles() {
    static auto* made = new std::map<std::string, MadeFile>;
    return *made;
}

// Our own file made earlier in this run, still the same file with one name.
int reopenMade(int dir, const MadeFile& made) {
    const int fd = records::openRegularUnder(dir, made.name, O_WRONLY | O_APPEND);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_dev == made.dev && st.st_ino == made.ino && st.st_nlink == 1 &&
        st.st_uid == ::geteuid())
        return fd;
    ::close(fd);
    return -1;
}

} // namespace

int openOutputFile(std::string_view pathText, std::string_view setting, bool append, std::string& message) {
    const fs::path file = outputPathFor(pathText);
    message = outputPathProblem(file, setting, documentsFolder());
    if (!message.empty())
        return -1;
    auto refuse = [&](const fs::path& named, int error) {
        message = "出力ファイルを開けません。" + records::fileErrorText(named, error) + "（設定: " +
                  std::string(setting) + "）";
        return -1;
    };
    // The name comes from a record that anyone of the shop may change, so it
    // never names a file that exists: each document is a new file, numbered
    // as the print-to-file documents are, made O_EXCL under the folder's
    // handle (walked without links), private to the user.
    std::string name;
    records::Folder dir = records::Folder::of(file, name);
    if (!dir.ok())
        return refuse(file, errno);
    MadeFile& made = madeFiles()[file.string()];
    if (append && !made.name.empty())
        if (const int fd = reopenMade(dir.fd(), made); fd >= 0)
            return fd;
    for (int n = 1; n <= 999999; ++n) {
        const fs::path numbered = numberedOutputFile(file, n);
        const int fd = records::createNewUnder(dir.fd(), numbered.filename().string(), O_WRONLY);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return refuse(numbered, errno);
        ::fchmod(fd, 0600);
        struct stat st {};
        ::fstat(fd, &st);
        made = MadeFile{numbered.filename().string(), st.st_dev, st.st_ino};
        return fd;
    }
    return refuse(file, EEXIST);
}

} // namespace tmv::foundation
