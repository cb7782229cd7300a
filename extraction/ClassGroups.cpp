#include "extraction/ClassGroups.h"

#include "extraction/ExtractError.h"
#include "extraction/ExtractUtil.h"
#include "foundation/FileUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"

namespace tmv::extraction {
bool readClassGroups(const std::filesystem::path& file, std::span<ClassGroupRec> groups) {
    auto bytes = records::readWholeFile(file);
    if (!bytes)
        return false;
    std::string text;
    try {
        text = codec::fromCp932(*bytes);
    } catch (const codec::CodecError&) {
        throw ExtractError("分類情報のファイルに読めない文字があります。\n" + file.string());
    }
    const auto lines = foundation::SP_SplitLines(text);
    for (std::size_t g = 0; g < lines.size() && g < groups.size(); ++g) {
        const std::vector<std::string> fields = foundation::SP_SplitCsvLine(lines[g]);
        auto field = [&](std::size_t n) { // 1-based; a missing field is empty
            return n <= fields.size() ? util::trimHalfBlanks(fields[n - 1]) : std::string();
        };
        ClassGroupRec& group = groups[g];
        group.number = field(1);
        group.name = field(2);
        group.itemCount = kClassItemCount;
        for (int k = 1; k <= kClassItemCount; ++k) {
            group.codes[k - 1] = field(2 * k + 1);
            group.names[k - 1] = field(2 * k + 2);
        }
        for (int k = kClassItemCount; k >= 1; --k) {
            if (!group.names[k - 1].empty()) {
                group.itemCount = k;
                break;
            }
        }
    }
    return true;
}

} // namespace tmv::extraction
