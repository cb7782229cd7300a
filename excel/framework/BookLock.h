// Whether a book is open in an office program, read from the lock file such a
// program leaves beside a book it has open, and who holds it.
//
// Two kinds of lock file are known: ".~lock.<name>#" (one line
// "<name>,<user>,<host>,<time>,<profile URL>;" with "\" escaping ",", ";" and
// "\") and "~$<name>" (the other office suite's owner file, which names no
// host). A lock of this host is live while an office process of the profile
// it names runs (a process without an explicit profile counts for the lock's
// user); a lock of this host with no such process is stale: it is ignored and
// removed. A lock of another host, an owner file or a lock that cannot be read
// is taken as live, since nothing here can tell otherwise.
//
// Cost: one read of the lock file and, for a lock of this host, one pass over
// /proc. Fails safe: anything unreadable counts as "open".
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tmv::excel {

struct OfficeLock {
    std::filesystem::path file; // the lock file beside the book
    bool parsed = false;        // false: an owner file or an unreadable lock
    std::string user, host, profile;
};

// The fields of a ".~lock.<name>#" file's content; nullopt when it is not one.
std::optional<OfficeLock> parseOfficeLock(std::string_view content);

// An office process found in /proc.
struct OfficeProcess {
    pid_t pid = 0;
    uid_t uid = 0;
    std::string profile; // the -env:UserInstallation= URL, else its default profile's; "" when unknown
};
// The office processes of this host (soffice, soffice.bin, oosplash).
std::vector<OfficeProcess> officeProcesses();

enum class LockState { None, Live, Stale };

struct BookLockCheck {
    LockState state = LockState::None;
    OfficeLock lock;
    std::vector<OfficeProcess> holders; // the live processes the lock belongs to (this host)
    // True when every holder is a converter the suite started (its private
    // profile, this user): the only office process the suite may end.
    bool ownConverter() const;
};

// Looks at the lock files beside `book`; a stale lock is removed (a link is
// removed as a link, never followed). `host` is this host's name ("" reads it).
BookLockCheck checkBookLock(const std::filesystem::path& book, const std::vector<OfficeProcess>& processes,
                            std::string host = {});
BookLockCheck checkBookLock(const std::filesystem::path& book);

// Ends the suite's own converters among the holders (the whole process group
// each was started in) and waits up to `waitMs` for them to go. Answers
// false when a holder is not the suite's own or did not end.
bool endOwnConverters(const BookLockCheck& check, int waitMs = 10000);

} // namespace tmv::excel
