/*
 * Keeps the running mark, the chain status and the retry counter of the timed sending in three
 * small files. Reads go through field() and writes through put(), so the record format lives in
 * those two. Nothing is cached, which lets several programs share the state.
 */
#include "foundation/AutoSendState.h"

#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"

#include <cstdio>

namespace tmv::foundation {
namespace fs = std::filesystem;

// The width counts bytes of the record before decoding; a missing file and bytes that cannot be
// decoded both give an empty text.
std::string AutoSendStateFiles::field(std::string_view name, std::size_t width) const {
    const std::optional<std::string> bytes = records::readWholeFile(dir_ / std::string(name));
    if (!bytes)
        return {};
    std::string head = bytes->substr(0, width);
    try {
        return codec::fromCp932(head);
    } catch (const std::exception&) {
        return {};
    }
}

void AutoSendStateFiles::put(std::string_view name, std::string_view text) const {
    std::string record = codec::toCp932(text);
    record.resize(kAutoSendStateLength, ' ');
    records::replaceFileAtomically(dir_ / std::string(name), record);
}

int AutoSendStateFiles::SP_AutoSendIsRunning() const {
    return field(kRunMarkName, 3) == "RUN" ? 1 : 0;
}

void AutoSendStateFiles::SP_AutoSendSetRun() const {
    put(kRunMarkName, "RUN");
}

void AutoSendStateFiles::SP_AutoSendClearRun() const {
    put(kRunMarkName, "   ");
}

std::string AutoSendStateFiles::SP_ChainStatusGet() const {
    return field(kChainStatusName, 3);
}

void AutoSendStateFiles::SP_ChainStatusSet(std::string_view status) const {
    std::string text(status.substr(0, 3));
    text.resize(3, ' ');
    put(kChainStatusName, text);
}

void AutoSendStateFiles::SP_RetryCountReset() const {
    put(kRetryCountName, "0   ");
}

long AutoSendStateFiles::retryCount() const {
    return static_cast<long>(numericValue(field(kRetryCountName, 4)));
}

long AutoSendStateFiles::SP_RetryCountIncrement() const {
    // Locks a separate file, because put() replaces the counter file by a rename and a lock on the
    // old file would not hold off a program that opens the new one.
    records::FileLock lock(dir_ / (std::string(kRetryCountName) + ".lock"));
    const long count = retryCount() + 1;
    char text[24]; // room for any long: never cut
    // After a reset the stored "0" counts up to "001"; 999 becomes "1000", which still fits the 4
    // characters read back.
    std::snprintf(text, sizeof text, "%03ld", count);
    put(kRetryCountName, text);
    return count;
}

bool clearStaleRunMark(const fs::path& localDir) {
    const AutoSendStateFiles state(localDir);
    if (state.SP_AutoSendIsRunning() != 1)
        return false;
    // Tried without waiting: getting the lock shows that no tray sender holds it. It stays held
    // until the return, so no sender can take it while the mark is being cleared.
    const records::FileLock sender(localDir / std::string(kTraySenderLockName), records::FileLock::Mode::Exclusive,
                                   false);
    if (!sender.locked())
        return false; // a sender runs: its mark stays
    try {
        state.SP_AutoSendClearRun();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool isSenderEndStatus(std::string_view status) {
    return status == "GAM" || status == "DNS" || status == "END" || status == "LER";
}

} // namespace tmv::foundation
