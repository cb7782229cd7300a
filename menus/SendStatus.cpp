#include "menus/SendStatus.h"

#include "foundation/AutoSendState.h"
#include "foundation/SendSchedule.h"
#include "platform/records/FileOps.h"

#include <cerrno>
#include <vector>

namespace tmv::menus {
namespace fs = std::filesystem;

std::string chainStatus(const fs::path& localDir) {
    return foundation::AutoSendStateFiles(localDir).SP_ChainStatusGet();
}

bool autoSendIsRunning(const fs::path& localDir) {
    if (foundation::AutoSendStateFiles(localDir).SP_AutoSendIsRunning() != 1)
        return false;
    // The mark counts only while a live sender backs it: one left by a sender
    // that was killed (or ended after another PC finished its send) shows no
    // sending. (A sender starting just now retries its lock for a moment.)
    const fs::path lock = localDir / std::string(foundation::kTraySenderLockName);
    if (records::readRegularFileHead(lock, 0).status == records::FileRead::Status::Missing)
        return false; // no sender ever ran here (and reading makes no file)
    const records::FileLock sender(lock, records::FileLock::Mode::Exclusive, false);
    if (sender.locked())
        return false;
    return errno == EWOULDBLOCK || errno == EAGAIN; // held: a sender runs (a file that cannot be opened tells nothing)
}

long readRetryCount(const fs::path& localDir) {
    return foundation::AutoSendStateFiles(localDir).retryCount();
}

std::optional<std::string> nextDueEntry(const fs::path& scheduleFile) {
    const foundation::ScheduleTable table = foundation::SendSchedule(scheduleFile).load();
    if (!table.ok)
        return std::nullopt;
    std::string best = "9999/99/9999:99";
    std::optional<std::string> chosen;
    for (const std::string& line : foundation::selectByState(table.lines, 2)) {
        const std::vector<std::string> fields = foundation::scheduleFields(line);
        const std::string date = fields.size() > 3 ? fields[3] : "";
        const std::string time = fields.size() > 4 ? fields[4] : "";
        const std::string key = date + time;
        if (key <= best) {
            best = key;
            chosen = date + " " + time;
        }
    }
    return chosen;
}

SendStatusView sendStatus(const fs::path& localDir, const fs::path& scheduleFile) {
    SendStatusView view;
    const std::string state = chainStatus(localDir);
    if (state == "MTI") {
        view.jsVisible = true;
        view.jsCaption =
            autoSendIsRunning(localDir) ? "時刻指定送信にてメール送信中" : "時刻指定送信処理待ち中";
    } else if (state == "GAM" || state == "DNS" || state == "END" || state == "LER") {
        view.jsVisible = true;
    }
    if (!view.jsVisible)
        return view;
    if (const long retries = readRetryCount(localDir); retries != 0) {
        view.erVisible = true;
        view.erCaption = "接続エラー発生中 再試行 " + std::to_string(retries) + "回目";
        return view;
    }
    if (auto next = nextDueEntry(scheduleFile)) {
        view.erVisible = true;
        view.erCaption = "次回送信予定:" + *next;
    }
    return view;
}

} // namespace tmv::menus
