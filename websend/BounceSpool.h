// The spool of the bounce and unsubscribe fetch (WBXL110.DAT in the local
// folder) and the parser of its mails.
//
// Spool layout, one block per mail, in mailbox order, CR LF lines:
//   "+OK <size> octets <uid>"    the size the server listed, the mail's UIDL
//   the mail's lines             dot-stuffed as on the wire ("." doubled at
//                                the start of a line)
//   "."                          end of the mail
// The blocks are framed by the protocol's own end line, never by counting
// bytes, and a mail line is never cut where a network piece happened to end:
// the writer takes pieces and keeps the line state between them. A spool is
// written to a temporary file beside it and renamed into place when every
// mail is in, so an interrupted fetch leaves the previous spool untouched.
//
// The marker file WBXL110.PND beside the spool says that the spool holds
// mails not yet applied to the databases (its mails are then still on the
// server, since mails are deleted only after their application). The next
// run keeps those mails, adds only mails with other UIDs and applies all.
//
// Reading is one pass with bounded memory: lines longer than 64 KB are
// handed on in 64 KB parts (no rule of the parser needs more).
#pragma once

#include "platform/records/FileOps.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::websend {

inline constexpr std::string_view kSpoolName = "WBXL110.DAT";
inline constexpr std::string_view kPendingName = "WBXL110.PND";

// Removes the temporaries "<spool>.tmp<pid>" that a fetch killed while it
// retrieved left behind: those no writer holds locked (a running fetch keeps
// its own). Answers how many were removed; a file that cannot be removed
// stays for the next start.
int removeStaleSpoolTemps(const std::filesystem::path& spool);

// Writes a spool through a temporary file. Every call that fails leaves the
// writer failed (ok() false) and commit() then does nothing.
class SpoolWriter {
public:
    explicit SpoolWriter(std::filesystem::path spool);
    ~SpoolWriter(); // removes the temporary file unless committed
    SpoolWriter(const SpoolWriter&) = delete;
    SpoolWriter& operator=(const SpoolWriter&) = delete;

    // Copies the mail blocks of an existing spool (the pending mails).
    bool copyFrom(const std::filesystem::path& spool);
    bool beginMail(std::int64_t size, const std::string& uid);
    // A piece of the mail text as received (stuffing already removed).
    bool piece(std::string_view data);
    bool endMail();
    // Renames the temporary file over the spool.
    bool commit();
    bool ok() const { return ok_; }
    std::int64_t mails() const { return mails_; }

private:
    bool write(std::string_view data);
    std::filesystem::path spool_;
    records::Folder dir_; // the spool's folder; the temporary and the rename under it
    std::string spoolName_, tempName_;
    std::FILE* file_ = nullptr;
    bool ok_ = true;
    bool atLineStart_ = true;
    bool lastWasCr_ = false;
    bool inMail_ = false;
    bool committed_ = false;
    std::int64_t mails_ = 0;
};

// One pass over a spool: `mailStart(uid)` at every block, then `line` for
// each line of the mail with the stuffing removed and without its line end.
// False when the file cannot be read.
bool readSpool(const std::filesystem::path& spool, const std::function<void(const std::string&)>& mailStart,
               const std::function<void(std::string_view)>& line);

// The UIDs of the mails of a spool (empty UIDs left out).
std::set<std::string> spoolUids(const std::filesystem::path& spool);

// ---- parsing ------------------------------------------------------------

// What a spool holds.
struct BounceFindings {
    std::vector<std::string> bounced;      // each address once, in the order found
    std::vector<std::string> unsubscribed; // in the order found, repeats kept
    std::vector<std::string> refused;      // too long for the tables: "<address>" as found
    std::int64_t mails = 0;
};

// The address-width limits of the mail-error table and the customer master.
inline constexpr int kMaxAddressBytes = 64;
inline constexpr int kMaxDomainBytes = 32;

// The line rules:
//  - a bounce heading "<address>:" (the line starts with "<", ends with ">:"
//    and holds "@") remembers its address; a following line holding "no
//    mailbox here by that name" registers it (several such lines in a row
//    all refer to it); any other line forgets it, and so does a new mail;
//  - a line holding "Final-Recipient:" registers the text after its ";"
//    (after the field name when there is no ";"), trimmed, with angle
//    brackets and the quotes of a quoted local part removed;
//  - a line that begins with "sendstopqxweb:" is an unsubscribe notice for
//    the trimmed text after the marker.
// An address without "@" is ignored (an empty one would match every
// customer without an address). An address wider than 64 bytes (CP932) or,
// for a bounce, with a domain wider than 32 bytes is not applied but listed
// in `refused`.
class BounceParser {
public:
    void startMail();
    void line(std::string_view text);
    const BounceFindings& findings() const { return found_; }
    BounceFindings take() { return std::move(found_); }

private:
    void registerBounce(std::string address);
    void unsubscribe(std::string address);
    BounceFindings found_;
    std::set<std::string> seen_;
    std::string pending_;
};

// Removes "<" ">" around an address and the quotes around a quoted local part.
std::string normaliseBounceAddress(std::string address);
// The text after the last "@" ("" without "@").
std::string domainOf(const std::string& address);

// Parses a whole spool; false when it cannot be read.
bool parseSpool(const std::filesystem::path& spool, BounceFindings& findings);

} // namespace tmv::websend
