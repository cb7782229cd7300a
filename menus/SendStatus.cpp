#include "menus/SendStatus.h"

#include "foundation/FileUtil.h"
#include "menus/MenuState.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "platform/records/FixedRecord.h"

#include <vector>

namespace tmv::menus {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kStatusRecordLength = 128;
constexpr std::size_t kScheduleLineLimit = 30000;

// The first `width` bytes of record 1, "" when the file is missing.
std::string statusField(const fs::path& file, std::size_t width) {
    records::FixedRecord rec(kStatusRecordLength);
    try {
        if (!records::readRecord(file, 1, rec))
            return {};
        return rec.raw(0, width);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

std::string chainStatus(const fs::path& localDir) {
    return statusField(localDir / "TMVJDS2.PRM", 3);
}

bool autoSendIsRunning(const fs::path& localDir) {
    return statusField(localDir / "TMVJDSN.PRM", 3) == "RUN";
}

long readRetryCount(const fs::path& localDir) {
    return storedNumber(statusField(localDir / "TMVJDS3.PRM", 4));
}

std::optional<std::string> nextDueEntry(const fs::path& scheduleFile) {
    const std::optional<std::string> bytes = records::readWholeFile(scheduleFile);
    if (!bytes)
        return std::nullopt;
    const std::vector<std::string> lines = foundation::SP_SplitLines(codec::fromCp932Lossy(*bytes));
    std::string best = "9999/99/9999:99";
    std::optional<std::string> chosen;
    for (std::size_t i = 0; i < lines.size() && i < kScheduleLineLimit; ++i) {
        const std::string& line = lines[i];
        const std::vector<std::string> fields = foundation::SP_SplitCsvLine(line);
        if (fields.empty() || storedNumber(fields[0]) != 2)
            continue;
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
