#include "menus/InstanceLock.h"

#include "foundation/RunLock.h"
#include "platform/process/Programs.h"
#include "platform/ui/MessageBox.h"

#include <string>

#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QString>

namespace tmv::menus {

InstanceLock::InstanceLock(const std::filesystem::path& localDir, const std::string& code)
    : path_(QString::fromStdString((localDir / (code + ".lck")).string())), lock_(std::make_unique<QLockFile>(path_)) {
    // A lock left by a process that no longer runs is taken over at once (Qt
    // checks the owner); a live owner's lock never turns stale with age.
    lock_->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

InstanceLock::Outcome InstanceLock::lock() {
    if (lock_->isLocked() || lock_->tryLock(0))
        return Outcome::Held;
    if (lock_->error() != QLockFile::LockFailedError)
        return Outcome::Failed;
    // A lock whose owner on this host no longer runs is taken over, also
    // where the toolkit's own check keeps it (seen with the owner's entry
    // gone from the process table).
    qint64 pid = 0;
    QString host, app;
    if (lock_->getLockInfo(&pid, &host, &app) && pid > 0 && host == QSysInfo::machineHostName() &&
        process::processEnded(static_cast<int>(pid))) {
        QFile::remove(path_);
        if (lock_->tryLock(0))
            return Outcome::Held;
    }
    return lock_->error() == QLockFile::LockFailedError ? Outcome::Busy : Outcome::Failed;
}

bool InstanceLock::tryLock() {
    return lock() == Outcome::Held;
}

void InstanceLock::release() {
    if (lock_->isLocked())
        lock_->unlock();
}

bool InstanceLock::held() const {
    return lock_->isLocked();
}

} // namespace tmv::menus

namespace tmv::menus {

std::unique_ptr<InstanceLock> lockOnce(const std::filesystem::path& localDir, const std::string& code,
                                       const char* refusal) {
    auto lock = std::make_unique<InstanceLock>(localDir, code);
    switch (lock->lock()) {
    case InstanceLock::Outcome::Held:
        return lock;
    case InstanceLock::Outcome::Busy:
        ui::showMessage(refusal, ui::Buttons::Ok);
        break;
    case InstanceLock::Outcome::Failed:
        ui::showMessage(foundation::lockFolderProblem(localDir, EACCES), ui::Buttons::Ok, ui::Icon::Critical);
        break;
    }
    return nullptr;
}

} // namespace tmv::menus
