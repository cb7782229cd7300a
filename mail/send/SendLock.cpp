#include "mail/send/SendLock.h"

#include "foundation/SendSchedule.h"
#include "platform/records/FileOps.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace tmv::mail {
namespace {

// How long a starting sender waits out a probe's hold of the claim.
constexpr std::chrono::milliseconds kProbeHoldBound(500);

} // namespace

std::string mailNoFileTag(const std::string& mailNo) {
    bool plain = !mailNo.empty();
    for (const char c : mailNo)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            plain = false;
    if (plain)
        return mailNo;
    static const char* digits = "0123456789ABCDEF";
    std::string tag = "X";
    for (const char c : mailNo) {
        const auto u = static_cast<unsigned char>(c);
        tag += digits[u >> 4];
        tag += digits[u & 15];
    }
    return tag;
}

std::string thisSenderText(const std::string& program) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0])
        std::strcpy(host, "?");
    return std::string(host) + " " + program + " " + std::to_string(::getpid());
}

std::filesystem::path MailSendLock::lockFile(const std::filesystem::path& lockDir, const std::string& mailNo) {
    return lockDir / ("EM" + mailNoFileTag(mailNo) + ".LCK");
}

MailSendLock::~MailSendLock() {
    ::close(fd_);
}

MailClaimProbe probeMailClaim(const std::filesystem::path& lockDir, const std::string& mailNo) {
    MailClaimProbe probe;
    const std::filesystem::path file = MailSendLock::lockFile(lockDir, mailNo);
    {
        const records::FileLock lock(file, records::FileLock::Mode::Exclusive, false);
        if (lock.locked()) {
            probe.state = MailClaimProbe::State::Free;
            return probe;
        }
        const int error = errno;
        if (error == ENOENT) {
            // No claims folder: no sender can hold the mail.
            probe.state = MailClaimProbe::State::Free;
            return probe;
        }
        if (error != EWOULDBLOCK && error != EAGAIN) {
            probe.error = records::fileErrorText(file, error);
            return probe;
        }
    }
    probe.state = MailClaimProbe::State::Held;
    probe.holder = records::readWholeFile(file).value_or("");
    while (!probe.holder.empty() && (probe.holder.back() == '\n' || probe.holder.back() == '\r'))
        probe.holder.pop_back();
    probe.pc = probe.holder.substr(0, probe.holder.find(' '));
    return probe;
}

long dispatchedEntryToTakeBack(const std::vector<std::string>& lines, const std::filesystem::path& lockDir,
                               bool thisPcToo, std::string& livesElsewhere) {
    livesElsewhere.clear();
    const std::string here = thisSenderText("").substr(0, thisSenderText("").find(' '));
    for (const std::string& line : lines) {
        const std::vector<std::string> f = foundation::scheduleFields(line);
        if (f.size() < 6 || foundation::scheduleState(line) != 3)
            continue;
        const MailClaimProbe probe = probeMailClaim(lockDir, f[5]);
        if (probe.state == MailClaimProbe::State::Free ||
            (thisPcToo && probe.state == MailClaimProbe::State::Held && probe.pc == here))
            return foundation::scheduleId(line);
        if (livesElsewhere.empty())
            livesElsewhere = "メール番号 " + f[5] + " は、" +
                             (probe.pc.empty() ? std::string("他のＰＣ") : "ＰＣ「" + probe.pc + "」") +
                             "で送信中です。";
    }
    return 0;
}

std::unique_ptr<MailSendLock> MailSendLock::acquire(const std::filesystem::path& lockDir, const std::string& mailNo,
                                                     const std::string& program, std::string& refusal) {
    refusal.clear();
    const std::filesystem::path file = lockFile(lockDir, mailNo);
    // A mark nobody holds is made anew, so the sender's text never goes into
    // a hard link or another owner's file planted at its name. A probe of any
    // PC (probeMailClaim) holds a free claim for an instant: a claim still
    // taken after a short while is a sender's.
    int fd = records::takeHeldFile(file);
    int error = fd < 0 ? errno : 0;
    const auto until = std::chrono::steady_clock::now() + kProbeHoldBound;
    while (fd < 0 && (error == EWOULDBLOCK || error == EAGAIN) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        fd = records::takeHeldFile(file);
        error = fd < 0 ? errno : 0;
    }
    if (fd < 0) {
        if (error == ELOOP || error == EISDIR || error == ENXIO || error == ENOTDIR || error == EMLINK ||
            error == EPERM) {
            // A link, a folder, a FIFO or a file that is not ours in the
            // mark's place: nobody is sending; the mark is damaged and named.
            refusal = "送信中の印が壊れています\r" + records::fileErrorText(file, error);
            return nullptr;
        }
        if (error != EWOULDBLOCK) {
            refusal = "送信中の印を作成できません\r" + records::fileErrorText(file, error);
            return nullptr;
        }
        // The holder's PC, program and process, as it wrote them.
        std::string holder = records::readWholeFile(file).value_or("");
        while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\r'))
            holder.pop_back();
        const std::string pc = holder.substr(0, holder.find(' '));
        refusal = "メール番号 " + mailNo + " は、" + (pc.empty() ? std::string("他のＰＣ") : "ＰＣ「" + pc + "」") +
                  "で送信中です。\r送信が終わってからやり直してください。";
        return nullptr;
    }
    const std::string text = thisSenderText(program) + "\n";
    (void)!::pwrite(fd, text.data(), text.size(), 0);
    return std::unique_ptr<MailSendLock>(new MailSendLock(fd));
}

} // namespace tmv::mail
