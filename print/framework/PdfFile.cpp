#include "print/framework/PdfFile.h"

#include "print/framework/PrinterSettings.h"

#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::print {
namespace {

constexpr std::string_view kPart = ".part";
constexpr int kMaxNumber = 99999;
constexpr qsizetype kBlock = 64 * 1024;
constexpr qint64 kWriteBehind = 8 * 1024 * 1024;

// A name that a file, a folder or a link (also a dangling one) holds.
bool taken(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

} // namespace

qint64 CheckedFileDevice::writeData(const char* data, qint64 size) {
    if (error_ != 0)
        return -1; // the document is lost already; nothing more goes to disk
    block_.append(data, size);
    if (block_.size() >= kBlock && !flushBlock())
        return -1;
    return size;
}

bool CheckedFileDevice::flushBlock() {
    qint64 done = 0;
    while (error_ == 0 && done < block_.size()) {
        const ssize_t n = ::write(fd_, block_.constData() + done, static_cast<std::size_t>(block_.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error_ = n == 0 ? EIO : errno;
        else
            done += n;
    }
    written_ += done;
    block_.clear();
    // Start the disk writes of every full 8 MB behind us now (without
    // waiting for them), so that the sync at the end of a long document
    // finds little left to write instead of the whole file.
    if (error_ == 0 && written_ - started_ >= kWriteBehind) {
        ::sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
        started_ = written_;
    }
    return error_ == 0;
}

bool isPrintTemporary(const std::string& name) {
    return name.size() > 1 + kPart.size() && name.front() == '.' && name.ends_with(kPart);
}

namespace {

// The next number of each print-to-file setting in this process, and the
// folder as it was after this process last changed it. While nobody else
// changes the folder (its modification time stays), a document takes the
// next number at the cost of a few name checks; otherwise (and for the first
// document of a setting in a process) the folder is listed once again, after
// the temporaries of writers that died are removed: a temporary nobody holds
// locked, as its writer holds the lock until the file is in place.
// Another program's change in the same clock tick as one of this process's
// own goes unseen; the numbers stay unique all the same, as every temporary
// is created exclusively and a taken number is passed over.
struct PrintNumbering {
    int next = 0; // 0: not known yet
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec changed {};
};

std::mutex& numberingMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, PrintNumbering>& numberings() {
    static auto* all = new std::map<std::string, PrintNumbering>;
    return *all;
}

bool sameFolderState(const PrintNumbering& n, const struct stat& st) {
    return n.next > 0 && n.dev == st.st_dev && n.ino == st.st_ino && n.changed.tv_sec == st.st_mtim.tv_sec &&
           n.changed.tv_nsec == st.st_mtim.tv_nsec;
}

// Notes the folder's state after this process changed it (lock held).
void noteFolder(PrintNumbering& n, const std::filesystem::path& folder) {
    const int dir = records::openFolder(folder);
    struct stat st {};
    if (dir >= 0 && ::fstat(dir, &st) == 0) {
        n.dev = st.st_dev;
        n.ino = st.st_ino;
        n.changed = st.st_mtim;
    } else {
        n.next = 0; // listed again next time
    }
    if (dir >= 0)
        ::close(dir);
}

} // namespace

PdfFileDocument::PdfFileDocument(const std::string& setting) : setting_(setting) {
    const std::filesystem::path base(setting);
    const std::filesystem::path folder = base.has_parent_path() ? base.parent_path() : std::filesystem::path(".");
    // The folder is walked and held on a handle (never through a link another
    // user planted); the finished file is renamed into place in that folder.
    dir_ = records::openOrMakeFolders(folder);
    if (dir_ < 0) {
        problem_ = records::fileErrorText(numberedPrintFile(setting, 1), errno);
        return;
    }
    std::lock_guard lock(numberingMutex());
    PrintNumbering& numbering = numberings()[setting];
    {
        struct stat st {};
        const int dir = records::openFolder(folder);
        const bool known = dir >= 0 && ::fstat(dir, &st) == 0 && sameFolderState(numbering, st);
        if (dir >= 0)
            ::close(dir);
        if (!known) {
            // Only this setting's own temporaries: another program's hidden
            // ".part" file in the same folder is none of ours.
            records::removeStaleFiles(
                folder,
                [&](const std::string& name) { return isPrintTemporary(name) && printFileNumber(setting, name) > 0; },
                std::chrono::seconds(0));
            numbering.next = highestPrintNumber(setting) + 1;
        }
    }
    int n = numbering.next;
    for (int tries = 0; n <= kMaxNumber && fd_ < 0 && tries < 1000;) {
        const std::filesystem::path target = numberedPrintFile(setting, n);
        if (taken(target)) {
            ++n;
            continue;
        }
        const std::filesystem::path temp = printFileTemporary(target);
        const int fd = records::createNewUnder(dir_, temp.filename().string(), O_RDWR);
        if (fd < 0) {
            if (errno == EEXIST) {
                ++n; // another document is being written under this number
                continue;
            }
            problem_ = records::fileErrorText(target, errno);
            return;
        }
        // Between the creation and the lock another program's sweep may
        // have taken the new file for a dead writer's and removed it: the
        // name must still lead to this file once it is locked.
        // (A file system without locks is written unlocked, as before.)
        struct stat mine {}, named {};
        const bool sweptMeanwhile = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (sweptMeanwhile || ::fstat(fd, &mine) != 0 || ::fstatat(dir_, temp.filename().c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            mine.st_ino != named.st_ino || mine.st_dev != named.st_dev) {
            ::close(fd);
            ++tries;
            continue;
        }
        if (taken(target)) { // published by another program since the test above
            ::close(fd);
            ::unlinkat(dir_, temp.filename().c_str(), 0);
            ++n;
            continue;
        }
        target_ = target;
        temp_ = temp;
        fd_ = fd;
        number_ = n;
    }
    if (fd_ < 0) {
        problem_ = base.string() + " (番号がありません)";
        return;
    }
    numbering.next = n + 1;
    noteFolder(numbering, folder);
    device_ = std::make_unique<CheckedFileDevice>(fd_);
    device_->open(QIODevice::WriteOnly);
    writer_ = std::make_unique<QPdfWriter>(device_.get());
}

// After a document of this process was put in place or given up: the
// folder's new state, and a number given up is free again when no later
// one was taken.
void PdfFileDocument::noteEnd(bool released) {
    const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : ".";
    std::lock_guard lock(numberingMutex());
    PrintNumbering& numbering = numberings()[setting_];
    if (numbering.next == 0)
        return;
    if (released && numbering.next == number_ + 1)
        numbering.next = number_;
    noteFolder(numbering, folder);
}

PdfFileDocument::~PdfFileDocument() {
    if (!published_)
        discard();
    if (dir_ >= 0)
        ::close(dir_);
}

bool PdfFileDocument::finish() {
    if (fd_ < 0) {
        problem_ = "出力ファイルがありません";
        return false;
    }
    if (!device_->flushBlock()) {
        problem_ = records::fileErrorText(target_, device_->error());
        return false;
    }
    if (::fsync(fd_) != 0) {
        problem_ = records::fileErrorText(target_, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size != device_->written() || st.st_size == 0) {
        problem_ = target_.string() + " (書き込んだ大きさになっていません)";
        return false;
    }
    char tail[64];
    const off_t at = std::max<off_t>(0, st.st_size - static_cast<off_t>(sizeof tail));
    const ssize_t n = ::pread(fd_, tail, sizeof tail, at);
    if (n <= 0 || std::string_view(tail, static_cast<std::size_t>(n)).find("%%EOF") == std::string_view::npos) {
        problem_ = target_.string() + " (PDF の終わりが書かれていません)";
        return false;
    }
    return true;
}

bool PdfFileDocument::publish() {
    if (fd_ < 0)
        return false;
    // Never over a file that took the name meanwhile: a rename that does not
    // replace, else a hard link (which never replaces either), else, on a
    // file system without links, a plain rename after a last look.
    const std::string tempName = temp_.filename().string(), targetName = target_.filename().string();
    int r = ::renameat2(dir_, tempName.c_str(), dir_, targetName.c_str(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
        r = ::linkat(dir_, tempName.c_str(), dir_, targetName.c_str(), 0);
        if (r == 0) {
            ::unlinkat(dir_, tempName.c_str(), 0);
        } else if (errno == EPERM || errno == EOPNOTSUPP) {
            if (taken(target_)) {
                errno = EEXIST;
                r = -1;
            } else {
                r = ::renameat(dir_, tempName.c_str(), dir_, targetName.c_str());
            }
        }
    }
    if (r != 0) {
        problem_ = records::fileErrorText(target_, errno);
        return false;
    }
    published_ = true;
    noteEnd(false);
    ::fsync(dir_);
    writer_.reset();
    ::close(fd_); // gives up the lock
    fd_ = -1;
    return true;
}

void PdfFileDocument::discard() {
    writer_.reset();
    if (fd_ >= 0) {
        // while still locked: no sweep can mistake a new file for it
        ::unlinkat(dir_, temp_.filename().c_str(), 0);
        ::close(fd_);
        fd_ = -1;
        noteEnd(true);
    }
}

} // namespace tmv::print
