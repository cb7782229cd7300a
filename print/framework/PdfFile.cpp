#include "print/framework/PdfFile.h"

#include "print/framework/PrinterSettings.h"

#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

std::string reason(int error) {
    return std::strerror(error);
}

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

PdfFileDocument::PdfFileDocument(const std::string& setting) {
    const std::filesystem::path base(setting);
    const std::filesystem::path folder = base.has_parent_path() ? base.parent_path() : std::filesystem::path(".");
    // The folder is walked and held on a handle (never through a link another
    // user planted); the finished file is renamed into place in that folder.
    dir_ = records::openOrMakeFolders(folder);
    if (dir_ < 0) {
        problem_ = numberedPrintFile(setting, 1).string() + " (" + reason(errno) + ")";
        return;
    }
    records::removeStaleFiles(folder, isPrintTemporary);
    for (int n = 1; n <= kMaxNumber && fd_ < 0; ++n) {
        const std::filesystem::path target = numberedPrintFile(setting, n);
        if (taken(target))
            continue;
        const std::filesystem::path temp = printFileTemporary(target);
        const int fd = records::createNew(temp, O_RDWR);
        if (fd < 0) {
            if (errno == EEXIST)
                continue; // another document is being written under this number
            problem_ = target.string() + " (" + reason(errno) + ")";
            return;
        }
        ::flock(fd, LOCK_EX | LOCK_NB);
        if (taken(target)) { // published by another program since the test above
            ::close(fd);
            ::unlink(temp.c_str());
            continue;
        }
        target_ = target;
        temp_ = temp;
        fd_ = fd;
    }
    if (fd_ < 0) {
        problem_ = base.string() + " (番号がありません)";
        return;
    }
    device_ = std::make_unique<CheckedFileDevice>(fd_);
    device_->open(QIODevice::WriteOnly);
    writer_ = std::make_unique<QPdfWriter>(device_.get());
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
        problem_ = target_.string() + " (" + reason(device_->error()) + ")";
        return false;
    }
    if (::fsync(fd_) != 0) {
        problem_ = target_.string() + " (" + reason(errno) + ")";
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
        problem_ = target_.string() + " (" + reason(errno) + ")";
        return false;
    }
    published_ = true;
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
    }
}

} // namespace tmv::print
