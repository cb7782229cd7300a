/*
 * Checks the postal code dictionary from its two files up to the choice window: writing, loading
 * the keys, finding by prefix, and the OK, NG and CAN results of SP_ZipLookup. The look-up works
 * on the shared zipDictionary(), which keeps its keys once loaded, so the fixture clears it around
 * each test. A successful look-up leaves its entry in ZipChosen(), where the tests read it. Choice
 * windows are operated by a WindowScript that must be in place before the look-up starts.
 */
#include "customers/ZipDict.h"
#include "tests/support/TimeFactor.h"
#include "customers/ZipDictForm.h"

#include "platform/codec/Cp932.h"
#include "tests/customers/LookupSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

namespace tmv::customers {
namespace {

namespace fs = std::filesystem;

// Tests refer to these entries by index, so the order matters. The first three share the prefix
// 100, 4980000 appears twice for two prefectures, and 2100001 at index 7 is the only match for its
// code. The list is not sorted, and file order is the order of the matches.
const std::vector<ZipEntry> kSmall{
    {"1000001", "東京都", "千代田区", "千代田"}, {"1000002", "東京都", "千代田区", "皇居外苑"},
    {"1000005", "東京都", "千代田区", "丸の内"}, {"1010021", "東京都", "千代田区", "外神田"},
    {"0600000", "北海道", "札幌市中央区", ""},   {"4980000", "愛知県", "弥富市", ""},
    {"4980000", "三重県", "桑名郡木曽岬町", ""}, {"2100001", "神奈川県", "川崎市川崎区", "本町"},
};

// Single-byte blanks, the padding of the fixed-width fields in a data record.
std::string blanks(std::size_t n) {
    return std::string(n, ' ');
}

class ZipDict : public ::testing::Test {
protected:
    void SetUp() override {
        zipDictionary().clear();
        folder = home / "TMV/LOCAL/ZIP";
    }
    void TearDown() override { zipDictionary().clear(); }

    // Runs the look-up on the fixture's folder and returns its result string; the entry itself has
    // to be read from ZipChosen().
    std::string lookup(const std::string& code) {
        std::string result;
        SP_ZipLookup(folder, code, result);
        return result;
    }

    test::TempHome home;
    fs::path folder;
};

TEST_F(ZipDict, FilesHoldFixedRecordsAndTheEndMarker) {
    std::vector<ZipEntry> entries = kSmall;
    // A town wider than its 32 bytes begins in the room the city leaves, so
    // the name read back (city and town together) is whole.
    entries.push_back({"1410032", "東京都", "品川区", "1大崎ＴｈｉｎｋＰａｒｋＴｏｗｅｒ地下"});
    // Wider than both fields together: cut without splitting a character.
    entries.push_back(
        {"1410033", "東京都", "品川区品川区品川区品川区品川区", "1大崎ＴｈｉｎｋＰａｒｋＴｏｗｅｒ地下"});
    writeZipDictionary(folder, entries);

    std::string keys;
    for (const auto& e : entries)
        keys += e.code;
    // The keys are seven digits each with nothing between them, in the same order as the data
    // records, so key n belongs to data record n.
    EXPECT_EQ(test::readFile(folder / "クス郵便番号KEY.QXS"), keys + "9999999");

    const std::string data = test::readFile(folder / "クス郵便番号DAT.QXS");
    // A record is 81 bytes: code 7, prefecture 10, city 32, town 32. In the first one 東京都 takes 6
    // bytes and 4 blanks, 千代田区 takes 8 and 24 blanks, and 千代田 takes 6 and 26 blanks.
    ASSERT_EQ(data.size(), entries.size() * 81);
    EXPECT_EQ(data.substr(0, 81), "1000001" + codec::toCp932("東京都") + blanks(4) +
                                      codec::toCp932("千代田区") + blanks(24) + codec::toCp932("千代田") +
                                      blanks(26));
    const std::string whole = data.substr(data.size() - 2 * 81, 81);
    // The town is 37 bytes, 5 more than its field. Its first 5 bytes, 1大崎, move behind 品川区 (6 + 5
    // + 21 blanks = 32), and the remaining 32 bytes fill the town field exactly.
    EXPECT_EQ(whole.substr(17), codec::toCp932("品川区1大崎") + blanks(21) +
                                    codec::toCp932("ＴｈｉｎｋＰａｒｋＴｏｗｅｒ地下"));
    const ZipEntry wholeEntry = zipEntryOfRecord(whole);
    // Joined before comparing, because the border between city and town has moved.
    EXPECT_EQ(wholeEntry.city + wholeEntry.town, "品川区1大崎ＴｈｉｎｋＰａｒｋＴｏｗｅｒ地下");
    EXPECT_EQ(zipChoiceLine(wholeEntry), "141-0032 東京都品川区1大崎ＴｈｉｎｋＰａｒｋＴｏｗｅｒ地下");
    const std::string last = data.substr(data.size() - 81);
    // Offset 49 is where the town field starts. The city takes 30 of its 32 bytes, so only the 1
    // fits behind it: the next character needs two bytes and one is left. The town field then
    // holds 大崎 and the 28 bytes after it, and 地下 is cut off.
    EXPECT_EQ(last.substr(49), codec::toCp932("大崎ＴｈｉｎｋＰａｒｋＴｏｗｅｒ"));
    EXPECT_EQ(zipEntryOfRecord(last), (ZipEntry{"1410033", "東京都", "品川区品川区品川区品川区品川区1",
                                                "大崎ＴｈｉｎｋＰａｒｋＴｏｗｅｒ"}));

    // A code that is not seven digits is refused and nothing is written over.
    EXPECT_THROW(writeZipDictionary(folder, {{"100-000", "東京都", "千代田区", ""}}), std::invalid_argument);
    EXPECT_EQ(test::readFile(folder / "クス郵便番号KEY.QXS"), keys + "9999999");
}

TEST_F(ZipDict, FullCodeWithOneEntryAnswersAtOnce) {
    writeZipDictionary(folder, kSmall);
    test::MessageRecorder messages;
    // A single match is taken directly, without the choice window, so no window script is needed
    // here.
    EXPECT_EQ(lookup("2100001"), "OK");
    EXPECT_EQ(ZipChosen(), kSmall[7]);
    EXPECT_EQ(lookup("  1000005 "), "OK"); // blanks at the ends are removed
    EXPECT_EQ(ZipChosen(), kSmall[2]);
    EXPECT_TRUE(messages.texts().empty());
}

TEST_F(ZipDict, NoEntryBeginsWithTheCode) {
    writeZipDictionary(folder, kSmall);
    test::MessageRecorder messages;
    // A hyphen, an eighth digit, a prefix that nothing has, the end marker itself and full-width
    // digits. The marker must not be found as if it were an entry. These end in NG without a
    // message, unlike a dictionary that can't be loaded.
    for (const char* code : {"100-0001", "10000011", "0000", "9999999", "１００"})
        EXPECT_EQ(lookup(code), "NG") << code;
    EXPECT_TRUE(messages.texts().empty());
}

TEST_F(ZipDict, PrefixOffersEveryMatchInDictionaryOrder) {
    writeZipDictionary(folder, kSmall);
    // Filled by the script while the window is open, and compared after the look-up has returned.
    std::vector<std::string> shown;
    bool stayedOpen = false;
    test::WindowScript script({{"FRM_QXZIP", [&](QWidget* w) {
                                    auto* list = test::child<QListWidget>(w, "List1");
                                    shown = test::listLines(list);
                                    // Enter with no line chosen takes nothing.
                                    list->clearSelection();
                                    test::pressKey(list, Qt::Key_Return);
                                    stayedOpen = w->isVisible();
                                    // Row 2 is 100-0005, the entry at index 2 of kSmall.
                                    test::selectAndPress(list, 2, Qt::Key_Return);
                                }}});
    EXPECT_EQ(lookup("100"), "OK");
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(shown,
              (std::vector<std::string>{"100-0001 東京都千代田区千代田", "100-0002 東京都千代田区皇居外苑",
                                        "100-0005 東京都千代田区丸の内"}));
    EXPECT_EQ(ZipChosen(), kSmall[2]);
}

TEST_F(ZipDict, TheChoiceOpensOnTheFirstLineShowsWholeNamesAndEnterTakesIt) {
    // Neighbouring codes whose names differ only in their last characters.
    const std::vector<ZipEntry> entries{
        {"6028001", "京都府", "京都市上京区", "烏丸通今出川上る西入ル相国寺門前町１"},
        {"6028002", "京都府", "京都市上京区", "烏丸通今出川上る西入ル相国寺門前町２"},
        {"6028003", "京都府", "京都市上京区", "烏丸通今出川上る西入ル相国寺門前町３"},
    };
    writeZipDictionary(folder, entries);
    int selectedAtOpen = -1;
    std::vector<std::string> shown, cut;
    test::WindowScript script({{"FRM_QXZIP", [&](QWidget* w) {
                                    auto* list = test::child<QListWidget>(w, "List1");
                                    shown = test::listLines(list);
                                    const auto selected = list->selectedItems();
                                    // Stays -1 unless exactly one line is selected when the window
                                    // opens.
                                    selectedAtOpen = selected.size() == 1 ? list->row(selected.front()) : -1;
                                    const QFontMetrics metrics(list->font());
                                    for (int i = 0; i < list->count(); ++i) {
                                        const QString text = list->item(i)->text();
                                        // A line counts as cut when its text is wider than the
                                        // visible list or wider than the rectangle of its own
                                        // item.
                                        if (metrics.horizontalAdvance(text) > list->viewport()->width() ||
                                            list->visualItemRect(list->item(i)).width() <
                                                metrics.horizontalAdvance(text))
                                            cut.push_back(text.toStdString());
                                    }
                                    // Enter is pressed without touching the selection, so the line
                                    // taken is the one the window opened with.
                                    test::pressKey(list, Qt::Key_Return);
                                    if (w->isVisible()) // nothing was taken: leave
                                        test::pressKey(list, Qt::Key_Escape);
                                }}});
    EXPECT_EQ(lookup("60280"), "OK");
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(shown,
              (std::vector<std::string>{"602-8001 京都府京都市上京区烏丸通今出川上る西入ル相国寺門前町１",
                                        "602-8002 京都府京都市上京区烏丸通今出川上る西入ル相国寺門前町２",
                                        "602-8003 京都府京都市上京区烏丸通今出川上る西入ル相国寺門前町３"}));
    EXPECT_EQ(selectedAtOpen, 0);
    // The text after << is evaluated only on failure, so front() is never called on an empty list.
    EXPECT_TRUE(cut.empty()) << cut.front();
    // The town is 18 characters, 36 bytes, so its start is stored in the city field. The expected
    // entry goes through the same record and back to get the same split.
    EXPECT_EQ(ZipChosen(), zipEntryOfRecord(zipDataRecord(entries[0])));
}

TEST_F(ZipDict, ClosingTheChoiceKeepsThePreviousEntry) {
    writeZipDictionary(folder, kSmall);
    ASSERT_EQ(lookup("2100001"), "OK");
    std::vector<std::string> shown;
    test::WindowScript script({{"FRM_QXZIP", [&](QWidget* w) {
                                    auto* list = test::child<QListWidget>(w, "List1");
                                    shown = test::listLines(list);
                                    // Moving to another line must not count as choosing it: Escape
                                    // still gives CAN, and the entry from the first look-up stays.
                                    list->setCurrentRow(1);
                                    test::pressKey(list, Qt::Key_Escape);
                                }}});
    EXPECT_EQ(lookup("4980000"), "CAN");
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(shown, (std::vector<std::string>{"498-0000 愛知県弥富市", "498-0000 三重県桑名郡木曽岬町"}));
    EXPECT_EQ(ZipChosen(), kSmall[7]);
}

TEST_F(ZipDict, MissingOrEmptyDictionaryIsReportedAndTriedAgain) {
    test::MessageRecorder messages;
    EXPECT_EQ(lookup("1000001"), "NG");
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{"郵便番号用データが準備されていません"}));

    // A key file whose first record is the end marker holds no entry.
    fs::create_directories(folder);
    test::writeFile(folder / "クス郵便番号KEY.QXS", "9999999");
    test::writeFile(folder / "クス郵便番号DAT.QXS", "");
    EXPECT_EQ(lookup("1000001"), "NG");
    EXPECT_EQ(lookup("1000001"), "NG");
    // One message from the missing files and one from each of the two tries on the empty
    // dictionary: every failed look-up reports anew.
    EXPECT_EQ(messages.texts().size(), 3u);

    writeZipDictionary(folder, kSmall);
    // No clear() is needed in between, because a failed load is not remembered and the next
    // look-up reads the files again.
    EXPECT_EQ(lookup("1000001"), "OK");
    EXPECT_EQ(ZipChosen(), kSmall[0]);
}

// A FIFO at the key or the data file's name is no dictionary: neither the
// loading of the keys nor a look-up waits on it.
TEST_F(ZipDict, AFifoInPlaceOfAFileIsNeverWaitedOn) {
    for (const char* name : {"クス郵便番号KEY.QXS", "クス郵便番号DAT.QXS"}) {
        SCOPED_TRACE(name);
        fs::remove_all(folder);
        writeZipDictionary(folder, kSmall);
        // The round before may have left keys in memory, which would hide whether this one loads
        // them.
        zipDictionary().clear();
        const bool keyFifo = std::string(name).find("KEY") != std::string::npos;
        // For the data file the keys are loaded while both files are still regular, so that find()
        // gets as far as opening the data.
        if (!keyFifo) {
            ASSERT_TRUE(zipDictionary().loadKeys(folder));
        }
        fs::remove(folder / name);
        ASSERT_EQ(::mkfifo((folder / name).c_str(), 0600), 0);
        // Opening a FIFO to read can block until a writer comes, so the call runs on its own
        // thread, where a hang becomes a timeout. Both branches give 0 when nothing was read.
        auto done = std::async(std::launch::async, [&] {
            if (keyFifo)
                return zipDictionary().loadKeys(folder) ? 1 : 0;
            return static_cast<int>(zipDictionary().find(folder, "1000001").size());
        });
        if (done.wait_for(::tmv::test::scaled(std::chrono::seconds(20))) != std::future_status::ready) {
            ADD_FAILURE() << "hung";
            // Opening the FIFO for reading and writing releases a reader stuck in open, and
            // closing it again gives that reader end of file. Without this, done.get() would wait
            // forever after a hang.
            if (const int fd = ::open((folder / name).c_str(), O_RDWR | O_NONBLOCK); fd >= 0)
                ::close(fd);
        }
        EXPECT_EQ(done.get(), 0);
    }
}

TEST_F(ZipDict, KeyTableIsKeptForTheRun) {
    writeZipDictionary(folder, kSmall);
    ASSERT_EQ(lookup("1000001"), "OK");
    // Later look-ups use the keys in memory and read only data records.
    fs::remove(folder / "クス郵便番号KEY.QXS");
    // The key file is gone, so this answer can come only from the keys loaded by the first
    // look-up.
    EXPECT_EQ(lookup("0600000"), "OK");
    EXPECT_EQ(ZipChosen(), kSmall[4]);
}

TEST_F(ZipDict, LimitsOfKeysAndMatches) {
    // 10001 entries beginning with 5: the first 9999 in file order are kept.
    std::vector<ZipEntry> many;
    for (int i = 0; i < 10001; ++i) {
        char code[8];
        // The codes run from 5000000 to 5010000 in rising order; seven digits and the closing null
        // fill the buffer of 8.
        std::snprintf(code, sizeof code, "5%06d", i);
        many.push_back({code, "東京都", "市", std::to_string(i)});
    }
    writeZipDictionary(folder, many);
    ZipDictionary dictionary;
    ASSERT_TRUE(dictionary.loadKeys(folder));
    const auto hits = dictionary.find(folder, "5");
    ASSERT_EQ(hits.size(), 9999u);
    EXPECT_EQ(hits.front(), many.front());
    // Index 9998 is the 9999th entry, the last one kept.
    EXPECT_EQ(hits.back(), many[9998]);
    EXPECT_EQ(dictionary.find(folder, "").size(), 9999u); // an empty code matches every entry

    // Keys past record 130000 are never read.
    std::string keys;
    // Makes 130001 keys, one more than the table takes. The data file still holds the 10001
    // earlier records, and loading the keys succeeds in spite of that difference.
    for (int i = 0; i < 130001; ++i) {
        char code[8];
        std::snprintf(code, sizeof code, "%07d", i);
        keys += code;
    }
    test::writeFile(folder / "クス郵便番号KEY.QXS", keys + "9999999");
    ASSERT_TRUE(dictionary.loadKeys(folder));
    // The second load replaces the 10001 earlier keys instead of adding to them.
    EXPECT_EQ(dictionary.count(), 130000u);
}

// Everything from the opening bracket on is dropped, even when the closing bracket is missing or a
// full-width space follows it. With the flag set the prefecture comes first, and an empty town
// leaves just 北海道中央区.
TEST(ZipAddress, ANoteInBracketsIsNoPartOfTheAddress) {
    struct Case {
        std::string town;
        bool withPrefecture;
        std::string address;
    } cases[] = {
        {"大通西（１～１９丁目）", false, "中央区大通西"},
        {"大通西（１～１９丁目）", true, "北海道中央区大通西"},
        {"藤野（４００、４００－２番地）", false, "中央区藤野"},
        {"旭町（１～３丁目、５", false, "中央区旭町"}, // cut short by the field's length
        {"南一条西（１～１９丁目）　", false, "中央区南一条西"},
        {"宮の森一条", false, "中央区宮の森一条"},
        {"", true, "北海道中央区"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zipAddress({"0600042", "北海道", "中央区", c.town}, c.withPrefecture), c.address) << c.town;
}

} // namespace
} // namespace tmv::customers
