#include "menus/InstanceLock.h"

#include "platform/ui/MessageBox.h"

#include <QLockFile>
#include <QString>

namespace tmv::menus {

InstanceLock::InstanceLock(const std::filesystem::path& localDir, const std::string& code)
    : lock_(std::make_unique<QLockFile>(QString::fromStdString((localDir / (code + ".lck")).string()))) {
    // A lock left by a process that no longer runs is taken over at once (Qt
    // checks the owner); a live owner's lock never turns stale with age.
    lock_->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::tryLock() {
    return lock_->isLocked() || lock_->tryLock(0);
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
    if (lock->tryLock())
        return lock;
    ui::showMessage(refusal, ui::Buttons::Ok);
    return nullptr;
}

} // namespace tmv::menus
