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
#include <vector>

namespace tmv::mail {

// A mail number as a part of a file name: itself when it holds letters and
// digits only, else "X" followed by the hex of its bytes.
std::string mailNoFileTag(const std::string& mailNo);

class MailSendLock {
public:
    ~MailSendLock();
    MailSendLock(const MailSendLock&) = delete;
    MailSendLock& operator=(const MailSendLock&) = delete;

    // Takes the lock of the mail, waiting only out a probe's instant (half a
    // second at most). nullptr when another sender holds it or the lock file cannot be opened; `refusal` then holds the
    // message for the user (which PC sends it).
    static std::unique_ptr<MailSendLock> acquire(const std::filesystem::path& lockDir, const std::string& mailNo,
                                                 const std::string& program, std::string& refusal);

    // The lock file of a mail.
    static std::filesystem::path lockFile(const std::filesystem::path& lockDir, const std::string& mailNo);

private:
    explicit MailSendLock(int fd) : fd_(fd) {}
    int fd_; // the mark, held locked (flock) while the mail is sent
};

// Whether a live sender on any PC holds the mail's lock now, and which.
struct MailClaimProbe {
    enum class State { Free, Held, Unknown } state = State::Unknown;
    std::string holder; // Held: "<PC name> <program> <process id>" as it wrote them
    std::string pc;     // Held: the holder's PC name ("" when it wrote none)
    std::string error;  // Unknown: why (the lock file cannot be opened)
};
// The probe takes the lock for an instant when it is free (a sender starting
// at that instant waits it out in acquire), so it is meant for decisions made
// now and then, not for a tight poll.
MailClaimProbe probeMailClaim(const std::filesystem::path& lockDir, const std::string& mailNo);

// The dispatched entry ("3") of the send schedule's `lines` that may be put
// back to requested: the first whose mail no live sender holds (with
// `thisPcToo`, also one held on this PC, whose sender is being ended); 0
// when there is none, and then `livesElsewhere` names the first live one
// ("メール番号 <n> は、ＰＣ「<PC>」で送信中です。"), "" when nothing is
// dispatched. Every take-back of a dispatched entry goes through here.
long dispatchedEntryToTakeBack(const std::vector<std::string>& lines, const std::filesystem::path& lockDir,
                               bool thisPcToo, std::string& livesElsewhere);

// "<PC name> <program> <process id>" of this process, as the lock records it.
std::string thisSenderText(const std::string& program);

} // namespace tmv::mail
