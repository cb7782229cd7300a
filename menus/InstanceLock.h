// The once-only lock of a program: "<code>.lck" in the local folder, held
// locked (flock) while the program runs and holding its process number on
// its first line; a lock left by a program that ended is nobody's. A second instance finds it taken and refuses to start. A program
// gives it back just before it hands over to the next program, so a program
// it starts (or that starts it again right away) never finds it taken.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace tmv::menus {

class InstanceLock {
public:
    InstanceLock(const std::filesystem::path& localDir, const std::string& code);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Outcome {
        Held,   // taken
        Busy,   // another running process holds it
        Failed, // the lock file cannot be made (folder missing, not writable, …)
    };
    // Takes the lock without waiting.
    Outcome lock();
    // lock() == Held.
    bool tryLock();
    void release();
    bool held() const;

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// The refusal of a second instance of the launcher, the shortcut tool and the
// start screen.
inline constexpr const char* kAlreadyRunningMessage = "すでに起動されています";

// The once-only check of a program's load step: the lock taken, or nullptr
// after a message: `refusal` ("すでに起動されています" and the like) only
// when a running program holds the lock; for any other failure the folder and
// the reason.
std::unique_ptr<InstanceLock> lockOnce(const std::filesystem::path& localDir, const std::string& code,
                                       const char* refusal);

} // namespace tmv::menus
