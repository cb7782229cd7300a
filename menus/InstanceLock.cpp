/*
 * Guards a program against running twice through a locked file whose open descriptor is the lock
 * itself: while fd_ is not negative, the lock is held. lock() takes it, release() or the
 * destructor gives it back, and lockOnce() adds the message for the user.
 */
#include "menus/InstanceLock.h"

#include "foundation/RunLock.h"
#include "platform/process/Programs.h"
#include "platform/ui/MessageBox.h"

#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace tmv::menus {

InstanceLock::InstanceLock(const std::filesystem::path& localDir, const std::string& code)
    : path_(localDir / (code + ".lck")) {}

InstanceLock::~InstanceLock() {
    release();
}

InstanceLock::Outcome InstanceLock::lock() {
    if (fd_ >= 0)
        return Outcome::Held;
    // Made anew when nobody holds it (a killed program's is taken over at
    // once), walked by handle; held by a running program: busy.
    const int fd = records::takeHeldFile(path_);
    // errno still comes from takeHeldFile() here, so no other call may be put between the two.
    if (fd < 0)
        return errno == EWOULDBLOCK ? Outcome::Busy : Outcome::Failed;
    // The buffer starts zeroed and its last byte is not offered, so a cut-off host name still ends
    // in a zero.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    records::writeAll(fd, std::to_string(::getpid()) + "\n" + path_.stem().string() + "\n" + host + "\n");
    fd_ = fd;
    return Outcome::Held;
}

bool InstanceLock::tryLock() {
    return lock() == Outcome::Held;
}

void InstanceLock::release() {
    if (fd_ < 0)
        return;
    // Removed while still held, so no other program's lock is ever taken.
    std::string name;
    records::Folder dir = records::Folder::of(path_, name);
    if (dir.ok())
        ::unlinkat(dir.fd(), name.c_str(), 0);
    ::close(fd_);
    // Makes a second release(), such as the destructor's, do nothing.
    fd_ = -1;
}

bool InstanceLock::held() const {
    return fd_ >= 0;
}

} // namespace tmv::menus

namespace tmv::menus {

std::unique_ptr<InstanceLock> lockOnce(const std::filesystem::path& localDir, const std::string& code,
                                       const char* refusal) {
    auto lock = std::make_unique<InstanceLock>(localDir, code);
    const InstanceLock::Outcome outcome = lock->lock();
    // Saved before a message can overwrite it; the Failed case needs the reason lock() left
    // behind.
    const int error = errno;
    switch (outcome) {
    case InstanceLock::Outcome::Held:
        return lock;
    case InstanceLock::Outcome::Busy:
        ui::showMessage(refusal, ui::Buttons::Ok);
        break;
    case InstanceLock::Outcome::Failed:
        ui::showMessage(foundation::lockFolderProblem(localDir, error ? error : EACCES), ui::Buttons::Ok, ui::Icon::Critical);
        break;
    }
    return nullptr;
}

} // namespace tmv::menus
