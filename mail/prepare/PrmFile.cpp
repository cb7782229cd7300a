/*
 * Updates a fixed-length record by reading it, letting the caller set fields and writing it back,
 * with failures returned as text.
 */
#include "mail/prepare/PrmFile.h"

#include "platform/codec/Cp932.h"

namespace tmv::mail {

void putCut(records::FixedRecord& record, std::size_t offset, std::size_t width, const std::string& text) {
    record.setText(offset, width, codec::cutBytes(text, width));
}

std::string writePrmRecord(const std::filesystem::path& file, std::size_t length, std::string_view name,
                           const std::function<void(records::FixedRecord&)>& fill) {
    records::FixedRecord record(length);
    if (!records::readRecord(file, 1, record))
        record.bytes().assign(length, ' ');
    // Filling and writing share one try, so an exception from `fill` skips the write and leaves
    // the file untouched.
    try {
        fill(record);
        records::writeRecord(file, 1, record);
    } catch (const std::exception& e) {
        return std::string(name) + " に書き込めませんでした。\n" + e.what();
    }
    return {};
}

} // namespace tmv::mail
