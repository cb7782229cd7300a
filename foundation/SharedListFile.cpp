#include "foundation/SharedListFile.h"

#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "platform/records/FixedRecord.h"
#include "platform/records/Permissions.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tmv::foundation {
namespace {

std::string failedPrefix(const std::filesystem::path& file) {
    return file.filename().string() + " を更新できませんでした。\n";
}

// decodeListLines over text that is already UTF-8.
std::vector<std::string> splitListLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

} // namespace

std::vector<std::string> decodeListLines(std::string_view cp932) {
    return splitListLines(codec::fromCp932(cp932));
}

std::string encodeListLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += codec::toCp932(SP_LineSafe(line));
        out += "\r\n";
    }
    return out;
}

std::vector<std::string> readListFile(const std::filesystem::path& file, std::string* problem) {
    const records::FileRead read = records::readRegularFile(file);
    if (!read.ok()) {
        if (problem && read.status != records::FileRead::Status::Missing)
            *problem = records::readProblemText(file, read);
        return {};
    }
    try {
        return splitListLines(codec::fromCp932(read.bytes));
    } catch (const codec::CodecError&) {
        if (problem)
            *problem = file.string() + " に読み取れない文字があります。ファイルが壊れている可能性があります。";
        return splitListLines(codec::fromCp932Lossy(read.bytes));
    }
}

ListUpdate updateSharedListFile(const std::filesystem::path& file, const ListChanger& change,
                                std::chrono::milliseconds lockWait) {
    ListUpdate result;
    std::filesystem::path lockPath = file;
    lockPath += ".lock";

    // Non-blocking attempts, so that a writer that hangs on another PC costs
    // this one at most `lockWait`, after which the user is told.
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    std::unique_ptr<records::FileLock> lock;
    const std::string folderMissing =
        failedPrefix(file) + "フォルダ " + file.parent_path().string() + " に書き込めません。";
    std::error_code ec;
    if (!std::filesystem::is_directory(file.parent_path(), ec)) {
        result.reason = folderMissing;
        return result;
    }
    for (;;) {
        lock = std::make_unique<records::FileLock>(lockPath, records::FileLock::Mode::Exclusive, false);
        if (lock->locked())
            break;
        // A link, a folder or a FIFO in the lock's place never frees up:
        // told at once, by name.
        if (const std::string damage = records::lockFileDamage(lockPath); !damage.empty()) {
            result.reason = failedPrefix(file) + damage;
            return result;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // Busy, or the lock file cannot even be opened here.
            const int fd = records::openOrCreate(lockPath, O_RDWR);
            if (fd < 0) {
                result.reason = folderMissing;
                return result;
            }
            ::close(fd);
            result.reason = failedPrefix(file) + "他の端末が更新中です。しばらくしてからやり直してください。";
            return result;
        }
        lock.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    std::vector<std::string> lines;
    const records::FileRead read = records::readRegularFile(file);
    if (read.ok()) {
        try {
            lines = decodeListLines(read.bytes);
        } catch (const codec::CodecError&) {
            result.reason = failedPrefix(file) + "ファイルに読み取れない文字があります。";
            return result;
        }
    } else if (read.status != records::FileRead::Status::Missing || read.error == ENOTDIR) {
        result.reason = failedPrefix(file) + records::readProblemText(file, read);
        return result;
    }

    std::string reason;
    switch (change(lines, reason)) {
    case ListChange::Keep:
        result.ok = true;
        return result;
    case ListChange::Refuse:
        result.refused = true;
        result.reason = reason;
        return result;
    case ListChange::Write:
        break;
    }

    std::string content;
    try {
        content = encodeListLines(lines);
    } catch (const codec::CodecError&) {
        std::string bad;
        for (const std::string& line : lines)
            if (bad.empty())
                bad = codec::firstUnrepresentable(line);
        result.reason = failedPrefix(file) + "保存できない文字があります: " + bad;
        return result;
    }
    try {
        records::replaceFileAtomically(file, content);
    } catch (const records::RecordError& e) {
        result.reason = failedPrefix(file) + e.what();
        return result;
    }
    result.ok = true;
    result.written = true;
    return result;
}

} // namespace tmv::foundation
