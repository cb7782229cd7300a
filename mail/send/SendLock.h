// The shop-wide lock of one mail number while a sender sends it: a flock on
// EM<number>.LCK in the system folder's ELDT/ (beside the mail's key file), so
// that every sender on every PC of the shop meets it. It is held for the whole
// run (TMVL020) or the whole tray run (TMVL200) and goes with the process, so
// a sender that dies leaves no stale lock behind.
//
// The holder writes its PC name, program and process id into the lock file
// once it holds the lock; a second sender reads them to say who is sending.
// A refused sender changes nothing.
//
// Costs one open and one flock per run. A lock file that cannot be opened
// (no write access to the folder) refuses the run with the reason.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace tmv::mail {

// A mail number as a part of a file name: itself when it holds letters and
// digits only, else "X" followed by the hex of its bytes.
std::string mailNoFileTag(const std::string& mailNo);

class MailSendLock {
public:
    ~MailSendLock();
    MailSendLock(const MailSendLock&) = delete;
    MailSendLock& operator=(const MailSendLock&) = delete;

    // Takes the lock of the mail without waiting. nullptr when another sender
    // holds it or the lock file cannot be opened; `refusal` then holds the
    // message for the user (which PC sends it).
    static std::unique_ptr<MailSendLock> acquire(const std::filesystem::path& lockDir, const std::string& mailNo,
                                                 const std::string& program, std::string& refusal);

    // The lock file of a mail.
    static std::filesystem::path lockFile(const std::filesystem::path& lockDir, const std::string& mailNo);

private:
    explicit MailSendLock(int fd) : fd_(fd) {}
    int fd_; // the mark, held locked (flock) while the mail is sent
};

// "<PC name> <program> <process id>" of this process, as the lock records it.
std::string thisSenderText(const std::string& program);

} // namespace tmv::mail
