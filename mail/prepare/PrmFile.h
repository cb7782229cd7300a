// Record 1 of a mail program's remembered-values file (TMVL010.PRM,
// TMVL020.PRM and .PR2, WBXL020.PRM): fixed-length, CP932, blank-padded, read
// and written whole in place.
#pragma once

#include "platform/records/FixedRecord.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tmv::mail {

// Stores `text` in the field cut to its width first (never splitting a
// character), so that only what fits must be CP932. Throws
// codec::CodecError when the part that fits holds a character CP932 cannot.
void putCut(records::FixedRecord& record, std::size_t offset, std::size_t width, const std::string& text);

// Writes record 1 of `file` (`length` bytes): the record as the file holds
// it (blanks when the file is missing or short), its fields set by `fill`,
// written back so that the bytes no field covers keep what the file held.
// "" when written, else "<name> に書き込めませんでした。" and the reason on a
// second line (a text CP932 cannot hold, when nothing is written, or a
// failed write). Costs one read and one write of the record.
std::string writePrmRecord(const std::filesystem::path& file, std::size_t length, std::string_view name,
                           const std::function<void(records::FixedRecord&)>& fill);

} // namespace tmv::mail
