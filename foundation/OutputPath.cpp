#include "foundation/OutputPath.h"

#include "foundation/FileDialog.h"
#include "foundation/SysStartUp.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include <cerrno>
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

std::string outputPathProblem(const fs::path& file, std::string_view setting, const fs::path& documents,
                              const fs::path& local) {
    const std::string where = "（設定: " + std::string(setting) + "）";
    if (file.empty())
        return "出力ファイル名がありません" + where;
    fs::path rel = partsUnder(file, documents);
    if (rel.empty())
        rel = partsUnder(file, local);
    if (rel.empty() || !file.has_filename())
        return "出力ファイル " + file.string() + " には書き込みません。出力先は文書フォルダ (" +
               withoutTrailingSlash(documents).string() + ") かローカルフォルダ (" +
               withoutTrailingSlash(local).string() + ") の中のファイルに限ります" + where;
    for (const fs::path& part : rel)
        if (part.string().starts_with("."))
            return "出力ファイル " + file.string() + " には書き込みません。隠しファイルや隠しフォルダには出力しません" +
                   where;
    return "";
}

int openOutputFile(std::string_view pathText, std::string_view setting, bool append, std::string& message) {
    const fs::path file = outputPathFor(pathText);
    message = outputPathProblem(file, setting, documentsFolder(), Sys().paths.LocalDir);
    if (!message.empty())
        return -1;
    const int fd = records::openOrCreate(file, O_WRONLY | O_NONBLOCK | (append ? O_APPEND : O_TRUNC));
    if (fd < 0) {
        message = "出力ファイルを開けません。" + records::fileErrorText(file, errno) + "（設定: " +
                  std::string(setting) + "）";
        return -1;
    }
    // Private to the user, whatever folder it lies in.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0600)
        ::fchmod(fd, 0600);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace tmv::foundation
