// Names and small files of the timed-send chain shared by its programs.
#pragma once

#include "foundation/AutoSendState.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tmv::mail {

inline constexpr std::string_view kManagerCode = "TMVL030";
inline constexpr std::string_view kSchedulerCode = "TMVL040";
inline constexpr std::string_view kTraySenderCode = "TMVL200";
// The sender's own work database beside TMV_TRN.MDB.
inline constexpr std::string_view kSenderWorkDbName = "TMV_TRNWork.MDB";
// The instance locks (flock) of the scheduler and the sender in the local folder.
inline constexpr std::string_view kSchedulerLockName = "TMVL040.LCK";
inline constexpr std::string_view kSenderLockName = foundation::kTraySenderLockName;
// The entry the scheduler dispatched last, kept by the chain itself (the
// hand-over file is rewritten by other programs meanwhile): one line, the id.
inline constexpr std::string_view kDispatchedIdName = "TMVL040.JOB";

// Writes the id (through a temporary file). False when it cannot be written.
bool writeDispatchedId(const std::filesystem::path& localDir, long id);
// The id, 0 when none or unreadable.
long readDispatchedId(const std::filesystem::path& localDir);

} // namespace tmv::mail
