// The state files of the timed-send chain in the local folder, each one record
// of 128 bytes (CP932, blank-padded), read and written whole:
//
//   TMVJDSN.PRM  char[3]  running mark: "RUN" while the tray sender runs
//   TMVJDS2.PRM  char[3]  chain status: "NRN" stopped, "MTI" waiting, and the
//                         sender's end states "GAM", "DNS", "END", "LER"
//   TMVJDS3.PRM  char[4]  line-error retry counter: "0" after a reset,
//                         "001", "002" … after increments
//
// A write replaces the file through a temporary file and a rename, so a reader
// (the main menu every 2 seconds) sees the old or the new record, never half
// of one. A missing file reads as blanks (an unrecognised status, running
// mark off, counter 0) and is not created by reading. The counter's
// read-increment-write runs under a flock so that two writers never lose a
// step. Writes that fail throw records::RecordError with the reason.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tmv::foundation {

inline constexpr std::string_view kRunMarkName = "TMVJDSN.PRM";
inline constexpr std::string_view kChainStatusName = "TMVJDS2.PRM";
inline constexpr std::string_view kRetryCountName = "TMVJDS3.PRM";
inline constexpr std::size_t kAutoSendStateLength = 128;

class AutoSendStateFiles {
public:
    explicit AutoSendStateFiles(std::filesystem::path localDir) : dir_(std::move(localDir)) {}

    // SP_AutoSendIsRunning: 1 when the running mark is "RUN".
    int SP_AutoSendIsRunning() const;
    void SP_AutoSendSetRun() const;
    void SP_AutoSendClearRun() const;
    // The 3 characters of the chain status ("" for a missing file).
    std::string SP_ChainStatusGet() const;
    // Cut or blank-padded to 3 characters.
    void SP_ChainStatusSet(std::string_view status) const;
    void SP_RetryCountReset() const;
    // Numeric value of the stored counter + 1, written as "000"; the new count.
    long SP_RetryCountIncrement() const;
    // The numeric value of the counter's 4 characters (0 when missing).
    long retryCount() const;

    const std::filesystem::path& dir() const { return dir_; }

private:
    std::string field(std::string_view name, std::size_t width) const;
    void put(std::string_view name, std::string_view text) const;
    std::filesystem::path dir_;
};

// The instance lock (flock) the tray sender holds for its whole run.
inline constexpr std::string_view kTraySenderLockName = "TMVL200.LCK";

// The start screen's forced end of the automatic sending: a running mark that
// no tray sender holds any more (the sender or the PC stopped during a send)
// is cleared, so that the sending program and the scheduler work again. A
// sender that still runs keeps its mark (it is ended from the sending
// program's auto-send window). True when a mark was cleared.
bool clearStaleRunMark(const std::filesystem::path& localDir);

// True for the statuses with which the scheduler closes a send.
bool isSenderEndStatus(std::string_view status);

} // namespace tmv::foundation
