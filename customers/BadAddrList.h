// Warnings for e-mail addresses that are in the known-bad-address list
// EMLCHKFL.DAT (the line layout and the file are in foundation/AddrErr.h).
//
// The list is read once per program run, at the first warning, into the
// loaded list that foundation/AddrErr.h keeps; later warnings of the run use
// it. A listed address is put to the user in the warning window FRM_CHKERR:
// correct it, accept it this once, or accept it and drop its lines from the
// list. A drop changes the loaded list and then the file: under the list's
// lock the file is read again whole (lines that other programs added since,
// and lines past the 8000 that a warning reads, are all kept), the dropped
// lines are taken out and the file is replaced.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tmv::customers {

inline constexpr std::string_view kAddrErrDomainText =
    "ドメインエラー (最後の @ から後ろのアドレス部分がエラー)";
inline constexpr std::string_view kAddrErrAddressText = "アドレスエラー ";

// The first "DE" line of the loaded list whose address has exactly `domain`
// after its last "@": found = "ARI" and its time, member number and shop;
// otherwise "NAS" and empty texts.
void SP_AddrErrFindDomain(std::string_view domain, std::string& found, std::string& time,
                          std::string& memberNo, std::string& shop);

// Warning by the domain of the address ("DE" lines) and by the whole address
// (lines of either kind). result = "NG" when the user chooses to correct the
// address, else "OK". For an empty or blank address both return at once and
// leave the result as it was. The list of `elogDir` is loaded at the first
// warning of the run.
void SP_AddrErrWarnDomain(const std::filesystem::path& elogDir, std::string_view address,
                          std::string& result);
void SP_AddrErrWarnAddr(const std::filesystem::path& elogDir, std::string_view address, std::string& result);
// The same over the ELOG folder of the settings read at start.
void SP_AddrErrWarnDomain(std::string_view address, std::string& result);
void SP_AddrErrWarnAddr(std::string_view address, std::string& result);

// The drops behind the third choice of the warning window: every "DE" line
// whose address has `domain` after its last "@", or every "AE" line whose
// address is exactly `address`. The loaded list loses them at once; the file
// is rewritten under the lock as described above. Answers false when the
// file could not be rewritten (it then keeps its lines; no message).
bool dropDomainErrors(const std::filesystem::path& elogDir, std::string_view domain);
bool dropAddressErrors(const std::filesystem::path& elogDir, std::string_view address);

// Forgets that the list was loaded in this run (the next warning reads the
// file again).
void addrErrCheckReset();

} // namespace tmv::customers
