/*
 * Checks the path from the postal source text to a searchable dictionary: parsePostalData reads
 * the text into regions, postalEntries splits them into entries, and writeZipDictionary stores
 * these for ZipDictionary to load. One sample text feeds all the stages, so a change to it shifts
 * the counts, indices and expected entries of several tests.
 */
#include "customers/ZipDictSource.h"

#include "customers/ZipDict.h"
#include "tests/customers/LookupSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tmv::customers {
namespace {

// The shape of the package's data, with the cases the conversion must split.
const char* const kData = R"(module.exports = {
  "1000005": {"東京都": ["千代田区丸の内（次のビルを除く）"]},
  "1000000": {"東京都": ["千代田区"]},
  "1000301": {"東京都": ["利島村利島村一円"]},
  "0600000": {"北海道": ["札幌市中央区"]},
  "0600001": {"北海道": ["札幌市中央区北一条西"]},
  "3995501": {"長野県": ["木曽郡大桑村殿"]},
  "3995500": {"長野県": ["木曽郡大桑村"]},
  "3995600": {"長野県": ["木曽郡王滝村王滝村一円"]},
  "4980000": {"愛知県": ["弥富市"], "三重県": ["桑名郡木曽岬町"]},
  "4980001": {"愛知県": ["弥富市\u5927\u85e4町（その他）"]},
  "1980000": {"東京都": ["青梅市"]},
  "1980001": {"東京都": ["青梅市大柳町", "青梅市大柳町"]}
};
)";

TEST(ZipDictSource, ReadsEveryRegionInOrder) {
    const auto regions = parsePostalData(kData);
    // Twelve codes give fourteen regions: 4980000 lies in two prefectures and 1980001 lists its
    // town twice. Parsing keeps both the repeat and the source order.
    ASSERT_EQ(regions.size(), 14u);
    EXPECT_EQ(regions[0].code, "1000005");
    EXPECT_EQ(regions[0].prefecture, "東京都");
    // The bracketed note is still there at this stage; postalEntries drops it.
    EXPECT_EQ(regions[0].region, "千代田区丸の内（次のビルを除く）");
    EXPECT_EQ(regions[9].prefecture, "三重県");
    EXPECT_EQ(regions[10].region, "弥富市大藤町（その他）"); // \u escapes decoded
}

TEST(ZipDictSource, SplitsMunicipalityAndTown) {
    // Sorted by code, with the repeated 大柳町 merged, so fourteen regions become thirteen entries. A
    // town that only repeats the village with 一円 becomes empty, while the one-character town 殿 is
    // kept.
    const std::vector<ZipEntry> expected{
        {"0600000", "北海道", "札幌市中央区", ""},   {"0600001", "北海道", "札幌市中央区", "北一条西"},
        {"1000000", "東京都", "千代田区", ""},       {"1000005", "東京都", "千代田区", "丸の内"},
        {"1000301", "東京都", "利島村", ""},         {"1980000", "東京都", "青梅市", ""},
        {"1980001", "東京都", "青梅市", "大柳町"},   {"3995500", "長野県", "木曽郡大桑村", ""},
        {"3995501", "長野県", "木曽郡大桑村", "殿"}, {"3995600", "長野県", "木曽郡王滝村", ""},
        {"4980000", "愛知県", "弥富市", ""},         {"4980000", "三重県", "桑名郡木曽岬町", ""},
        {"4980001", "愛知県", "弥富市", "大藤町"},
    };
    EXPECT_EQ(postalEntries(parsePostalData(kData)), expected);
}

TEST(ZipDictSource, ConvertedDataIsLookedUp) {
    test::TempHome home;
    const auto folder = home / "bin";
    writeZipDictionary(folder, postalEntries(parsePostalData(kData)));
    ZipDictionary dictionary;
    ASSERT_TRUE(dictionary.loadKeys(folder));
    EXPECT_EQ(dictionary.find(folder, "4980001"),
              (std::vector<ZipEntry>{{"4980001", "愛知県", "弥富市", "大藤町"}}));
    // The prefix matches 3995500, 3995501 and 3995600.
    EXPECT_EQ(dictionary.find(folder, "399").size(), 3u);
}

TEST(ZipDictSource, RefusesTextThatIsNotTheData) {
    // In turn: no text, an array instead of an object, text that breaks off, a string where a list
    // of towns belongs, and an unknown escape.
    for (const char* bad : {"", "module.exports = [1, 2]", R"({"1000000": {"東京都": ["千代田区")",
                            R"({"1000000": {"東京都": "千代田区"}})", R"({"1000000": {"東京都": ["\q"]}})"})
        EXPECT_THROW(parsePostalData(bad), PostalDataError) << bad;
    // An empty object is valid data with no regions, and the other export wording is accepted as
    // well.
    EXPECT_TRUE(parsePostalData("export default {}").empty());
}

} // namespace
} // namespace tmv::customers
