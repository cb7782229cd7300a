// The customer import without its screens: source text and records, the
// hand-over record, the items' conversions and checks, and the run into a
// real master database with its result log.
#include "exchange/ImportData.h"
#include "exchange/ImportItems.h"
#include "exchange/ImportRun.h"
#include "extraction/CustMstRec.h"
#include "extraction/MasterSchema.h"
#include "foundation/Clock.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "platform/xlsx/NumberFormat.h"
#include "tests/support/TempHome.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace tmv::exchange {
namespace {

namespace fs = std::filesystem;
using extraction::CustMstRec;
using test::readFile;
using test::writeFile;

// Turns a readable UTF-8 literal into the CP932 bytes a source or work file holds, so expected
// file contents can be written as text and compared byte for byte.
std::string sjis(std::string_view utf8) {
    return codec::toCp932(utf8);
}

// ---------------------------------------------------------------- text

TEST(ImportText, ReadsCp932AndConvertsUtf8AsTheCodePageSaveDoes) {
    // For a refused case `text` and `converted` are placeholders: the loop below looks at them
    // when `ok` is set, and at `errorHas` otherwise.
    struct Case {
        std::string bytes;
        bool ok;
        std::string text;     // expected UTF-8 when ok
        bool converted;
        std::string errorHas; // a piece of the message when refused
    };
    // A literal is split after a hex escape when a hex digit follows, since C++ lets the escape
    // take as many hex digits as it finds: "\xBF" "a," written in one piece would swallow the "a".
    // UTF-8 is expected to be recognised with or without a byte-order mark, and the mark itself
    // does not appear in the text.
    const Case cases[] = {
        {sjis("山田,太郎\r\n"), true, "山田,太郎\r\n", false, ""},
        {"\xEF\xBB\xBF" "a,\xE5\xB1\xB1\r\n", true, "a,山\r\n", true, ""},            // BOM
        {"a\r\nb,\xE3\x80\x9C\r\n", true, "a\r\nb,～\r\n", true, ""},                   // wave dash, no BOM
        {"x\r\ny\r\n\xE2\x88\x92\xE2\x80\x94\r\n", true, "x\r\ny\r\n－―\r\n", true, ""}, // minus, dash
        {"a\r\nb\r\n\xF0\x9F\x98\x80\r\n", true, "a\r\nb\r\n?\r\n", true, ""},             // emoji
        {"\xC2\xA5" "500,a\xC2\xA0" "b\r\n", true, "\\500,a b\r\n", true, ""},              // yen, no-break space
        {"ok\r\n" + sjis("二行目") + "\r\n\x81\r\n", false, "", false, "3行目"},          // broken CP932
        {"plain,ascii\n", true, "plain,ascii\n", false, ""},
        // the byte-order mark promises UTF-8 that line 2 breaks
        {"\xEF\xBB\xBF" "a,\xE5\xB1\xB1\r\n" "b,\xE5\xB1\r\n", false, "", false, "2行目"},
    };
    for (const Case& c : cases) {
        const ImportText t = decodeImportBytes(c.bytes);
        EXPECT_EQ(t.ok, c.ok) << c.bytes;
        if (c.ok) {
            EXPECT_EQ(t.utf8, c.text);
            EXPECT_EQ(t.convertedFromUtf8, c.converted);
        } else {
            EXPECT_NE(t.error.find(c.errorHas), std::string::npos) << t.error;
        }
    }
}

TEST(ImportText, TheWorkFileIsTheCp932SourceByteForByteOrTheConvertedText) {
    test::TempHome home;
    // Decoding these two bytes and encoding them again would give the character's other code, so
    // equal bytes below show that a CP932 source is copied through and not rebuilt from its text.
    const std::string cp932 = "1,\xED\x40\r\n"; // a character CP932 also holds under another code
    ASSERT_EQ(writeWorkFile(home / "W", decodeImportBytes(cp932)), "");
    EXPECT_EQ(readFile(home / "W"), cp932);
    // The second write goes to the same path and must replace the first. The UTF-8 wave dash
    // arrives as the CP932 bytes 81 60, and the mark is gone.
    ASSERT_EQ(writeWorkFile(home / "W", decodeImportBytes("\xEF\xBB\xBF" "1,\xE3\x80\x9C\r\n")), "");
    EXPECT_EQ(readFile(home / "W"), "1,\x81\x60\r\n");
}

TEST(ImportRecords, AQuotedLineBreakStaysInItsFieldOfOneMarkedRecord) {
    // Five records on six physical lines: the quoted break joins two lines into record 2, the
    // blank line is record 3, and the last record has neither a line break after it nor a closed
    // quote.
    const std::string text = "1,\"a,b\",x\r\n2,\"line\r\nbreak\",y\r\n\r\n3,\"say \"\"hi\"\"\",z\r\n4,5\"inch,w";
    ImportRecordReader reader(text);
    std::vector<ImportRecord> records;
    ImportRecord r;
    while (reader.next(r))
        records.push_back(r);
    // A hard stop, because the checks below index the vector up to its fifth element.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].fields, (std::vector<std::string>{"1", "a,b", "x"}));
    EXPECT_TRUE(records[1].quotedBreak);
    EXPECT_EQ(records[1].fields, (std::vector<std::string>{"2", "line\r\nbreak", "y"}));
    EXPECT_EQ(records[1].number, 2u);
    EXPECT_TRUE(records[2].empty);
    EXPECT_EQ(records[3].fields, (std::vector<std::string>{"3", "say \"hi\"", "z"}));
    EXPECT_FALSE(records[3].quotedBreak);
    // A quote inside a field does not swallow the following lines.
    EXPECT_EQ(records[4].number, 5u);
    EXPECT_EQ(countImportRecords(text), 5u);
}

// The work file read as a stream gives the records the text in memory gives,
// whatever the chunks cut (quoted breaks, doubled quotes, CR, LF, CR LF, no
// break at the end), and holds no more of a record than the line bound.
TEST(ImportRecords, TheStreamedWorkFileGivesTheSameRecords) {
    test::TempHome home;
    // Mixes the three line ends on purpose: CR LF after the header, LF after row 1, CR alone after
    // row 2. Row 1 also carries a CR LF inside its quotes, which must not end the record, and the
    // text closes with an empty line that counts as a record.
    std::string text = "番号,氏名\r\n1,\"山田\r\n太郎\",x\n2,\"say \"\"hi\"\"\",y\r3,\"a,b\"\r\n\r\n";
    for (int i = 0; i < 3000; ++i) // past several chunks
        text += std::to_string(i) + ",顧客" + std::to_string(i) + ",\"住所,\"\"" + std::to_string(i) + "\"\"\"\r\n";
    // The unclosed quote keeps the record open to the end of the file, and its length passes the
    // line bound, so the last record tests the too-long mark and the missing end together.
    text += "last,\"" + std::string(kMaxImportLineBytes + 5, 'z'); // unclosed quote to the end
    writeFile(home / "W", sjis(text));
    ImportRecordReader memory(text);
    // The file holds CP932 and the text in memory UTF-8, so equal fields also show that the
    // streamed reader decodes what it reads, even where a chunk ends inside a two-byte character.
    ImportRecordReader file(home / "W", ImportEncoding::Cp932);
    ASSERT_TRUE(file.ok()) << file.error();
    ImportRecord a, b;
    std::size_t n = 0;
    while (memory.next(a)) {
        ASSERT_TRUE(file.next(b)) << "record " << a.number;
        EXPECT_EQ(b.number, a.number);
        EXPECT_EQ(b.fields, a.fields) << "record " << a.number;
        EXPECT_EQ(b.quotedBreak, a.quotedBreak);
        EXPECT_EQ(b.empty, a.empty);
        EXPECT_EQ(b.tooLong, a.tooLong);
        ++n;
    }
    EXPECT_FALSE(file.next(b));
    // The six besides the 3,000 generated rows are the header, the three mixed rows, the empty
    // line and the unclosed last record.
    EXPECT_EQ(n, 3000u + 6u);
    // `a` still holds the last record here: these checks rely on a next() that returns false
    // leaving the record as the call before it filled it.
    EXPECT_TRUE(a.tooLong);
    // A record past the line bound keeps a short piece of its source for messages, not the whole
    // line, which is what keeps memory small for huge lines.
    EXPECT_LE(a.raw.size(), 200u);
    EXPECT_EQ(countImportRecords(ImportInput::workFile(home / "W")), n);
    EXPECT_EQ(countImportRecords(text), n);
}

// The cells a character without a CP932 form was replaced in ("?" in the
// work file) are listed at the record and column the reader gives them,
// whatever the CSV around them: quoted commas and quotes, line breaks inside
// quotes, CR-only or LF-only lines, empty lines, no final break, a mark, a
// stream cut into chunks. Characters with a best fit (¥, a no-break space,
// the wave dash) are not listed.
TEST(ImportText, ReplacedCellsAreListedWhereTheReaderFindsThem) {
    test::TempHome home;
    // Column 2 has a quoted comma, doubled quotes, a line break and an emoji in each row; column 3
    // has a character without a CP932 form in rows 0, 997, 1994 and so on, 41 of the 40,000. A
    // position counted wrongly at a chunk border would shift the rows after it.
    std::string longText;
    for (int i = 0; i < 40000; ++i) // past a chunk of the streamed copy
        longText += std::to_string(i) + ",\"a,\"\"b\"\"\r\n\U0001F600\"," + (i % 997 == 0 ? "\U00020BB7" : "c") + "\r\n";
    // None of these sources contains a "?" of its own. The comparison below depends on that: a "?"
    // read back from the work file can then have come from a replacement alone, so keep it out of
    // new cases.
    const std::vector<std::string> cases = {
        "a,\U00020BB7\r\nb,c\r\n",
        "\"x,\U00020BB7\",y\r\n",
        "\"a\"\"\U00020BB7\",b,\U0001F600\r\n",
        "\"line1\r\n\U00020BB7\",z\r\n2,\U0001F600\r\n",
        "1,a\r2,\U00020BB7\r3,b",
        "1,a\n\n2,x\U00020BB7\n",
        "\U00020BB7\U0001F600\r\n",
        "a,\"b\r\n\U00020BB7\"",
        "1,\"abc\"\"\",\U00020BB7\r\n",
        "\xEF\xBB\xBF\u00A5,\u00A0,\u301C,\U00020BB7\r\n",
        "\u00A5\u00A0\u301C\r\n\u2212,\u2016\r\n",
        longText,
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        writeFile(home / "s.csv", text);
        const ImportFileCheck check = checkImportFile(home / "s.csv");
        ASSERT_TRUE(check.ok) << check.error;
        // The copy takes the result of the check made just before on the same file, so the order
        // is check, then copy.
        ASSERT_EQ(copyToWorkFile(home / "s.csv", check, home / "W.$$$"), "");
        const ImportText decoded = decodeImportBytes(text);
        ASSERT_TRUE(decoded.ok);
        // The list of replaced cells lies beside the work file under its own name, W.$$C for
        // W.$$$. Both roads, the one in memory and the streamed one, must give the same bytes for
        // it.
        EXPECT_EQ(decoded.replaced, readFile(home / "W.$$C"));
        // every "?" of the work file is a listed cell, and every listed cell holds one
        std::set<std::pair<std::size_t, std::size_t>> marked, listed;
        // Two independent views are gathered in one pass: `marked` from the work file's contents,
        // `listed` from the side file. Records are asked for in rising order, as the reader meets
        // them, and columns count from 1, hence c + 1.
        ImportRecordReader reader(home / "W.$$$", ImportEncoding::Cp932);
        ReplacedCellReader cells(replacedCellsFile(home / "W.$$$"));
        ImportRecord r;
        while (reader.next(r)) {
            for (std::size_t c = 0; c < r.fields.size(); ++c)
                if (r.fields[c].find('?') != std::string::npos)
                    marked.insert({r.number, c + 1});
            for (const ReplacedCell& cell : cells.at(r.number)) {
                listed.insert({r.number, cell.column});
                // The listed character is the source's own code point, not the "?" that took its
                // place, so a message can show the user what was lost.
                EXPECT_TRUE(cell.ch == 0x20BB7 || cell.ch == 0x1F600) << std::hex << static_cast<unsigned>(cell.ch);
            }
        }
        EXPECT_EQ(cells.error(), "");
        // Comparing whole sets catches both a missed cell and one listed too many. A cell with two
        // replaced characters, as in the case of a kanji followed by an emoji, counts once in
        // either set.
        EXPECT_EQ(listed, marked);
    }
}

// The source check reads the file as a stream and decides as the text does;
// a file over the read bound is refused with a message that gives the bound.
TEST(ImportText, TheStreamedCheckAgreesAndTheReadBoundIsNamed) {
    test::TempHome home;
    const std::string utf8 = "\xEF\xBB\xBF" "番号,氏名\r\n1,\xE3\x80\x9C\r\n";
    writeFile(home / "u.csv", utf8);
    const ImportFileCheck u = checkImportFile(home / "u.csv");
    ASSERT_TRUE(u.ok) << u.error;
    EXPECT_TRUE(u.utf8);
    EXPECT_EQ(u.records, 2u);
    // Passing the check's result on tells the copy that the source is UTF-8. The expected bytes
    // have no byte-order mark and hold the wave dash in the form the code page gives it.
    ASSERT_EQ(copyToWorkFile(home / "u.csv", u, home / "W"), "");
    EXPECT_EQ(readFile(home / "W"), sjis("番号,氏名\r\n1,～\r\n"));
    // The grid is read from the source file, not from the work file. Its first cell being exactly
    // 番号 shows that the byte-order mark is not taken for part of the first field name, which would
    // spoil the comparison with a remembered mapping.
    const ImportGrid grid = readImportGrid(home / "u.csv", ImportEncoding::Utf8);
    ASSERT_EQ(grid.cells.size(), 2u);
    EXPECT_EQ(grid.cells[0][0], "番号");

    writeFile(home / "bad.csv", "ok\r\n" + sjis("二行目") + "\r\n\x81\r\n");
    const ImportFileCheck bad = checkImportFile(home / "bad.csv");
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.error.find("3行目"), std::string::npos) << bad.error;

    { // sparse: no disk is used
        std::ofstream big(home / "big.csv");
    }
    // One byte past the bound is the smallest size that must be refused. The stream above is
    // closed by its block first, so the empty file exists before it is stretched.
    fs::resize_file(home / "big.csv", records::kMaxReadBytes + 1);
    const ImportFileCheck tooBig = checkImportFile(home / "big.csv");
    EXPECT_FALSE(tooBig.ok);
    EXPECT_NE(tooBig.error.find("256 MB"), std::string::npos) << tooBig.error;
}

TEST(ImportRecords, ThePreviewGridTakesItsColumnsFromTheFirstLine) {
    // The first line fixes three columns. Row 2 loses its 4 and 5, and row 3 is filled up with an
    // empty cell, so each row of the grid can be indexed by the same column numbers.
    const ImportGrid grid = readImportGrid("a,b,c\r\n1,2,3,4,5\r\nx,y\r\n");
    EXPECT_EQ(grid.columns, 3u);
    EXPECT_EQ(grid.cells[1], (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(grid.cells[2], (std::vector<std::string>{"x", "y", ""}));
    // The row argument counts from 1, so this asks for the first line. The entries have the form a
    // mapping stores: three digits of column number, a colon and the cell's text.
    EXPECT_EQ(previewRowEntries(grid, 1), (std::vector<std::string>{"001:a", "002:b", "003:c"}));
    EXPECT_TRUE(readImportGrid("").cells.empty());
}

TEST(ImportSheet, RowsTakenOneByOneKeepTheirNumbersAndAreCountedBeyondTheLimit) {
    SheetCsvWriter csv;
    ASSERT_TRUE(csv.add(1, {"番号", "名前"}));
    ASSERT_TRUE(csv.add(3, {"2", "鈴木"})); // row 2 held no cell
    // A row past the limit is still accepted with true, so the sheet is read on to its end and the
    // later message can be based on the real number of records.
    ASSERT_TRUE(csv.add(kMaxImportRecords + 5, {"9"}));
    // The count follows the highest row number given and not the number of calls: three calls end
    // at kMaxImportRecords + 5.
    EXPECT_EQ(csv.records(), kMaxImportRecords + 5);
    const ImportText t = csv.finish();
    ASSERT_TRUE(t.ok);
    // 27 is the length in UTF-8 bytes: 15 for the header with its CR LF, 2 for the empty line that
    // stands for row 2, and 10 for the third row. Without that empty line, row numbers in messages
    // would no longer match the sheet.
    EXPECT_EQ(t.utf8.substr(0, 27), "番号,名前\r\n\r\n2,鈴木\r\n");
    // The gap after row 3 is filled with empty lines up to the limit, and the cell "9" beyond it
    // is dropped, so the text has exactly the limit's number of records while records() reports
    // more.
    EXPECT_EQ(countImportRecords(t.utf8), kMaxImportRecords); // nothing kept beyond the limit
    EXPECT_FALSE(recordLimitProblem(csv.records()).empty());
}

// A book of a million shared texts goes to the work file within four times
// the book's file size plus 100 MB (peak memory of the import's road in a
// process of its own).
TEST(ImportSheet, AMillionSharedTextsReachTheWorkFileWithinTheMemoryBound) {
    test::TempHome home;
    const fs::path book = home / "big.xlsx";
    QProcess make;
    make.start("/usr/bin/python3", {QString(TMV_SOURCE_DIR) + "/tests/platform/xlsx/bigbook.py", "shared",
                                    QString::fromStdString(book.string()), "250000", "4"});
    ASSERT_TRUE(make.waitForFinished(tmv::test::scaledMs(120000)));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    QProcess probe;
    probe.start(QString(TMV_EXCHANGE_TOOLS_DIR) + "/tmv_import_probe",
                {QString::fromStdString(book.string()), "大量", QString::fromStdString((home / "W").string())});
    ASSERT_TRUE(probe.waitForFinished(tmv::test::scaledMs(120000)));
    // The probe reports in lines of a name, a space and a value. The cut is at the first space, so
    // values may contain spaces; lines without a space are passed over.
    std::map<std::string, std::string> seen;
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n'))
        if (const auto space = line.indexOf(' '); space > 0)
            seen[line.left(space).toStdString()] = line.mid(space + 1).toStdString();
    // Has to come before the peak is read: a probe that failed leaves the map without entries, and
    // std::stol throws on the empty string a missing key gives.
    ASSERT_EQ(seen["records"], "250000") << seen["error"];
    const long fileKb = static_cast<long>(fs::file_size(book) / 1024);
    EXPECT_LE(std::stol(seen["peak"]), 4 * fileKb + 100 * 1024) << "file " << fileKb << " kB";
    // four texts of 11 CP932 bytes a row, three commas and CR LF
    EXPECT_EQ(fs::file_size(home / "W"), 250000u * (4 * 11 + 3 + 2));
    // 49 bytes are exactly the first row: four texts of 4 + 7 bytes, three commas, CR and LF. The
    // cut therefore falls on a row's end and not inside a character.
    EXPECT_EQ(codec::fromCp932(readFile(home / "W").substr(0, 49)), "顧客0000000,顧客0000001,顧客0000002,顧客0000003\r\n");
}

TEST(ImportSheet, CellsWithCommasQuotesAndBreaksAreQuoted) {
    // The break inside the cell stays the bare LF it was, while the rows end in CR LF. The row of
    // two cells gets no third comma, as rows are not filled up to a common width.
    const ImportText t = sheetToCsvText({{"会員", "a,b", "say \"x\""}, {"1", "two\nlines"}});
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.utf8, "会員,\"a,b\",\"say \"\"x\"\"\"\r\n1,\"two\nlines\"\r\n");
}

// The work file of a sheet is what a spreadsheet program saves as CSV through
// code page 932: no cell refuses the sheet. Yen-formatted numbers (the
// built-in currency formats and a custom one), a yen sign typed as text, a
// no-break space and a character without a CP932 form each take the save's
// form; the work file holds them as CP932 bytes.
TEST(ImportSheet, EveryCellTakesTheCodePageSavesForm) {
    // `cell` is the text as the sheet shows it, `bytes` the CP932 form of that one field in the
    // work file, with its quotes where the comma makes them necessary.
    struct Case {
        std::string cell, bytes;
    };
    std::vector<Case> cases = {
        {"¥500", "\\500"},
        {"山田\u00A0太郎", sjis("山田 太郎")},
        {"𠮷野", "?" + sjis("野")},
        {"～−", sjis("～－")},
    };
    // (a shown number with a thousands separator is quoted as any comma is)
    for (int id : {5, 6, 7, 8})
        cases.push_back({xlsx::displayNumber(-1234, xlsx::builtinNumberFormat(id)),
                         id < 7 ? "\"\\-1,234\"" : "\"\\-1,234.00\""});
    // A custom format goes the same way as the built-in ones: 1500 shows as ¥1,500, the yen sign
    // becomes the byte 5C, and the comma brings the quotes.
    cases.push_back({xlsx::displayNumber(1500, "\"¥\"#,##0"), "\"\\1,500\""});
    // Below a thousand there is no separator, so the same kind of cell appears without quotes.
    cases.push_back({xlsx::displayNumber(800, xlsx::builtinNumberFormat(5)), "\\800"});
    test::TempHome home;
    SheetCsvWriter csv(home / "W");
    std::string expected;
    for (std::size_t r = 0; r < cases.size(); ++r) {
        // The row number stands in the first column as well, so if a row were lost or written
        // twice the difference would show in the compared text at the place where it happened.
        ASSERT_TRUE(csv.add(r + 1, {std::to_string(r + 1), cases[r].cell})) << cases[r].cell;
        expected += std::to_string(r + 1) + "," + cases[r].bytes + "\r\n";
    }
    const ImportText t = csv.finish();
    ASSERT_TRUE(t.ok) << t.error;
    EXPECT_EQ(readFile(home / "W"), expected);
}

// ---------------------------------------------------------------- record

TEST(ImportPrm, RoundTripsWholeAndClearsItsParts) {
    test::TempHome home;
    const fs::path file = home / "TMVV000.PRM";
    // Reading a file that does not exist gives an empty record instead of an error, and an empty
    // SourceKind is how callers recognise that state.
    EXPECT_EQ(readImportPrm(file).SourceKind, ""); // missing: a first run
    ImportHandOverRec rec;
    rec.SourceKind = "2";
    rec.FirstRowIsHeader = "1";
    rec.CsvFilePath = "/home/店/顧客.csv";
    rec.ItemColumn[0] = 3;
    rec.ItemColumn[22] = 12;
    rec.ItemCount = 23;
    rec.ItemCaption[0] = "000:会員番号";
    // 404 bytes go in and kAssignmentBytes come back. The cut happens on writing, and the caller's
    // own record keeps its long text.
    rec.ItemAssignment[0] = "003:" + std::string(400, 'x'); // cut so that the record always fits
    rec.DmConsentValues = {"する", "←以外"};
    writeImportPrm(file, rec);
    // The length is fixed whatever the strings hold, since texts are cut or filled to their places
    // in the record.
    EXPECT_EQ(fs::file_size(file), kImportPrmLength);
    const ImportHandOverRec back = readImportPrm(file);
    EXPECT_EQ(back.CsvFilePath, rec.CsvFilePath);
    EXPECT_EQ(back.ItemColumn[22], 12);
    EXPECT_EQ(back.ItemAssignment[0].size(), kAssignmentBytes);
    EXPECT_EQ(back.DmConsentValues[1], "←以外");
    ImportHandOverRec cleared = back;
    // Forgets the items' columns and their count but not the source, so the user can map the same
    // file anew.
    cleared.clearMapping();
    EXPECT_EQ(cleared.ItemCount, 0);
    EXPECT_EQ(cleared.ItemColumn[0], 0);
    EXPECT_EQ(cleared.CsvFilePath, rec.CsvFilePath);
    // Empties the path but keeps the kind of source: a different file can be chosen without
    // choosing again between book and CSV.
    cleared.clearSource();
    EXPECT_EQ(cleared.CsvFilePath, "");
    EXPECT_EQ(cleared.SourceKind, "2");
}

TEST(ImportMapping, TheLastMappingComesBackOnlyWithTheSameFirstLine) {
    ImportHandOverRec rec;
    // Restoring also depends on the captions: they have to equal the present item list, which is
    // why the test fills them from importItems() before it looks at the first line.
    rec.ItemCount = 23;
    for (std::size_t i = 0; i < kImportItemCount; ++i)
        rec.ItemCaption[i] = std::string(importItems()[i].caption);
    rec.ItemAssignment[kItemMemberNo] = "001:番号";
    rec.ItemAssignment[kItemKanjiName1] = "002:氏名";
    // The stored entries are matched against the file's first line by column and text: 001:番号 and
    // 002:氏名 fit here. In the next grid 氏名 has become 名前, and that single difference is enough for
    // no mapping to come back.
    auto restored = restoredBindings(rec, readImportGrid("番号,氏名\r\n1,山田\r\n"));
    ASSERT_TRUE(restored);
    EXPECT_EQ((*restored)[kItemKanjiName1], "002:氏名");
    EXPECT_FALSE(restoredBindings(rec, readImportGrid("番号,名前\r\n1,山田\r\n")));
    // With the same first line but one caption changed, the stored columns might belong to other
    // items, so nothing is restored.
    rec.ItemCaption[3] = "030:別の項目";
    EXPECT_FALSE(restoredBindings(rec, readImportGrid("番号,氏名\r\n")));

    // One column serves at most one item, and one item has at most one column. bindColumn keeps
    // both rules by itself: giving 002 to the kanji name takes it from the kana name, and giving
    // the kanji name 001 replaces its 002.
    std::array<std::string, kImportItemCount> b{};
    bindColumn(b, kItemKanaName1, "002:氏名");
    bindColumn(b, kItemKanjiName1, "002:氏名"); // the column moves
    EXPECT_EQ(b[kItemKanaName1], "");
    EXPECT_EQ(b[kItemKanjiName1], "002:氏名");
    bindColumn(b, kItemKanjiName1, "001:番号"); // the item's old column becomes free
    EXPECT_EQ(b[kItemKanjiName1], "001:番号");
    EXPECT_EQ(bindingColumn(b[kItemKanjiName1]), 1);
}

// ---------------------------------------------------------------- conversion

ImportSettings boundSettings(std::initializer_list<std::pair<int, int>> columns) {
    // Columns count from 1, so column 1 is the first field of a row. Items that are not named keep
    // the setting's default, which the converter and the run treat as not bound.
    ImportSettings s;
    for (auto [item, column] : columns)
        s.column[item] = column;
    return s;
}

TEST(ImportMemberNo, FollowsTheLongestNumberAndTheHeadDigits) {
    // `longest` is the length of the longest number in the whole source, not of this cell: it
    // decides how much of the head digits fits, and so gives one file's numbers the same form.
    struct Case {
        std::size_t longest;
        std::string head, cell, expected;
    };
    // The result has seven digits. Up to a longest number of five, both head digits go in front:
    // 34 and 123 give 3400123. At six, one place is left and takes the head's last digit: 4000123.
    // At seven the head is unused, and of eight digits the last seven remain. A head of letters
    // counts as none, full-width digits count as digits, and 2.5 gives 2.
    const Case cases[] = {
        {4, "12", "7", "1200007"},  {5, "", "123", "0000123"},   {5, "34", "123", "3400123"},
        {6, "34", "123", "4000123"}, {7, "34", "123", "0000123"}, {8, "34", "12345678", "2345678"},
        {5, "ab", "9", "0000009"},   {5, "34", "１２", "3400012"}, {5, "12", "2.5", "1200002"},
    };
    for (const Case& c : cases) {
        ImportSettings s = boundSettings({{kItemMemberNo, 1}});
        s.longestMemberNo = c.longest;
        s.memberHead = c.head;
        const Converted v = RowConverter(s).convert(kItemMemberNo, {c.cell}, 2, nullptr);
        EXPECT_TRUE(v.ok) << c.cell;
        EXPECT_EQ(v.value, c.expected) << c.cell << " L=" << c.longest;
    }
    // Automatic numbers are the head digits and a running number of five digits, so 99999 is the
    // last one a run can give.
    EXPECT_EQ(autoMemberNo("", 1), "0000001");
    EXPECT_EQ(autoMemberNo("12", 99999), "1299999");
    ImportErrors errors;
    ImportSettings s = boundSettings({{kItemMemberNo, 1}});
    for (const char* bad : {"", "12a", "-5", "99999999999"})
        EXPECT_FALSE(RowConverter(s).convert(kItemMemberNo, {bad}, 2, &errors).ok) << bad;
    // The first message belongs to the empty cell, the first of the bad values. Its row is the 2
    // handed to convert(), not a count kept by the error list.
    EXPECT_EQ(errors.messages()[0], "    2行目会員番号に空白のものがある　データ内容()");
}

TEST(ImportPairs, TheOtherwiseRulesAndExactComparison) {
    struct Case {
        std::array<std::string, 2> pair;
        std::string value;
        std::optional<std::string> expected;
    };
    // An exact match on either text is looked for before the otherwise marks: with →以外 and F, the
    // value F gives 2 and X gives 1. With both marks set, the first wins. There is no folding of
    // case or width, so m and the half-width M find no partner, and 無指定 is compared like any other
    // text.
    const Case cases[] = {
        {{"M", "F"}, "M", "1"},           {{"M", "F"}, "F", "2"},           {{"M", "F"}, "m", std::nullopt},
        {{"M", "←以外"}, "X", "2"},       {{"→以外", "F"}, "X", "1"},       {{"→以外", "←以外"}, "F", "1"},
        {{"→以外", "F"}, "F", "2"},       {{"無指定", "2"}, "無指定", "1"}, {{"Ｍ", "F"}, "M", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translatePair(c.value, c.pair), c.expected) << c.value;
}

TEST(ImportConverters, CheckAndCutInCp932Bytes) {
    // Binding the eight items to one column lets each case hand over a row of a single cell;
    // convert() looks at the item it is asked for and at no other.
    ImportSettings s = boundSettings({{kItemShopNo, 1},
                                      {kItemMachineNo, 1},
                                      {kItemKanaName1, 1},
                                      {kItemAgeBand, 1},
                                      {kItemFirstVisit, 1},
                                      {kItemPhone1, 1},
                                      {kItemMemo, 1},
                                      {kItemMailAddr, 1}});
    struct Case {
        int item;
        std::string cell;
        bool ok;
        std::string value;
        std::string message; // "" when ok
    };
    // A refused value may still carry a usable remainder: shop and machine numbers keep their last
    // digits (12345 gives 2345), a phone number its first 14 bytes. Where nothing sensible
    // remains, as with letters in an age band, the value is empty. Eight plain digits pass as a
    // date as they stand, while dates with separators are tested against the calendar.
    const Case cases[] = {
        {kItemShopNo, "12345", false, "2345", "登録店番に桁数が５以上ものがある"},
        {kItemShopNo, "１２", false, "", "登録店番に全角文字がある"},
        {kItemShopNo, "0012", true, "0012", ""},
        {kItemMachineNo, "12", true, "12", ""},
        {kItemMachineNo, "123", false, "23", "登録機番に桁数が３以上ものがある"},
        {kItemAgeBand, "30", true, "30", ""},
        {kItemAgeBand, "100", false, "", "年齢層に桁数が３以上ものがある"},
        {kItemAgeBand, "ab", false, "", "年齢層に数字以外のものがある"},
        {kItemKanaName1, "ﾔﾏﾀﾞ ﾀﾛｳ", true, "ヤマダ　タロウ", ""},
        {kItemKanaName1, std::string(17 * 3, '\0'), true, "", ""}, // replaced below
        {kItemFirstVisit, "2007/4/11", true, "20070411", ""},
        {kItemFirstVisit, "2007年4月11日", true, "20070411", ""},
        {kItemFirstVisit, "20071311", true, "20071311", ""},
        {kItemFirstVisit, "abc", false, "", "初回来店日に日付以外のものがある"},
        {kItemFirstVisit, "2007/2/30", false, "", "初回来店日に日付以外のものがある"},
        {kItemPhone1, "０３－１２３４－５６７８", true, "03-1234-5678", ""},
        {kItemPhone1, "03-1234-5678-999", false, "03-1234-5678-9", "電話番号１に桁数が１５以上ものがある"},
        {kItemMailAddr, "ａ＠ｂ．ｊｐ", true, "a@b.jp", ""},
        {kItemMemo, std::string(30, 'x'), true, std::string(), ""}, // 30 full-width letters = 60 bytes
        {kItemMemo, std::string(31, 'x'), false, std::string(), "メモに桁数が６１以上ものがある"},
    };
    for (const Case& c0 : cases) {
        Case c = c0;
        // The cell of NUL bytes marks the case whose text is built here: 17 full-width kana are 34
        // CP932 bytes, one character over the column's 32, so the value is cut to 16 characters
        // and the message speaks of 17 or more.
        if (c.item == kItemKanaName1 && c.cell[0] == '\0') {
            c.cell.clear();
            for (int i = 0; i < 17; ++i)
                c.cell += "ア";
            c.ok = false;
            c.value = codec::cutBytes(c.cell, 32);
            c.message = "お案前１（カナ）に桁数が１７以上ものがある";
        }
        // The memo is widened before it is measured: 30 letters x become 60 bytes and just fit, 31
        // become 62 and are refused with the value cut to 60.
        if (c.item == kItemMemo)
            c.value = codec::cutBytes(codec::toWide(c.cell), 60);
        ImportErrors errors;
        const Converted v = RowConverter(s).convert(c.item, {c.cell}, 7, &errors);
        EXPECT_EQ(v.ok, c.ok) << c.cell;
        EXPECT_EQ(v.value, c.value) << c.cell;
        if (!c.ok) {
            // One refused cell must give exactly one message; a second one for the same cause
            // would use up places in the bounded error list.
            ASSERT_EQ(errors.count(), 1u) << c.cell;
            EXPECT_NE(errors.messages()[0].find("    7行目" + c.message + "　データ内容("), std::string::npos)
                << errors.messages()[0];
        }
    }
}

TEST(ImportConverters, MailNoticeKindAndDmFollowTheAddress) {
    // The three items looked at below are not bound. Their values are derived from the two that
    // are: notice and kind follow the mail address, the DM consent follows the postal address.
    ImportSettings s = boundSettings({{kItemMailAddr, 1}, {kItemAddress1, 2}});
    RowConverter conv(s);
    // Converts a whole row and drops the error messages; the results are then picked out by item
    // number.
    auto row = [&](std::vector<std::string> f) { return conv.convertAll(f, 2, nullptr); };
    EXPECT_EQ(row({"taro@example.jp", "東京"})[kItemMailNotice], "1");
    EXPECT_EQ(row({"taro@example.jp", "東京"})[kItemMailKind], "1");
    EXPECT_EQ(row({"taro@example.jp", "東京"})[kItemDmConsent], "1");
    EXPECT_EQ(row({"", ""})[kItemMailNotice], "2");
    EXPECT_EQ(row({"", ""})[kItemMailKind], ""); // no address, no kind
    EXPECT_EQ(row({"", ""})[kItemDmConsent], "2");
    EXPECT_EQ(row({"ｔａｒｏ＠ｅｘａｍｐｌｅ．ｊｐ", ""})[kItemMailKind], "1"); // guessed from the converted address
}

TEST(ImportErrorList, TheThousandthSlotBecomesTheNotice) {
    ImportErrors errors;
    // Fills the list exactly to its bound: e0 to e999 are a thousand messages, and no notice is
    // shown yet.
    for (int i = 0; i < 1000; ++i)
        errors.add("e" + std::to_string(i));
    EXPECT_EQ(errors.messages().back(), "e999");
    // The first message past the bound overwrites the last slot with the notice, so e999 is lost
    // and e998 is the last real message left. Later ones change nothing, and the count stays at
    // 1,000.
    errors.add("e1000");
    errors.add("e1001");
    EXPECT_EQ(errors.count(), 1000u);
    EXPECT_EQ(errors.messages()[998], "e998");
    EXPECT_EQ(errors.messages().back(), "エラーが多すぎます。以降省略");
}

TEST(ImportCheck, RowsCountRecordsAndStartAtTwoWithAHeader) {
    ImportSettings s = boundSettings({{kItemMemberNo, 1}, {kItemKanjiName1, 2}});
    s.header = true;
    ImportErrors errors;
    // The header is record 1, so data begin at 2. The empty line is record 3 and gives no error
    // though its number is missing too; the record with the quoted break is 4 and takes two
    // physical lines; x is therefore in row 5.
    checkImportData("番号,氏名\r\n,山田\r\n\r\n5,\"二\r\n行\"\r\nx,鈴木\r\n", s, errors);
    ASSERT_EQ(errors.count(), 3u);
    EXPECT_EQ(errors.messages()[0], "    2行目会員番号に空白のものがある　データ内容()");
    EXPECT_NE(errors.messages()[1].find("    4行目項目の中に改行があるため取り込めない"), std::string::npos);
    EXPECT_EQ(errors.messages()[2], "    5行目会員番号に数字以外のものがある　データ内容(x)");
}

TEST(ImportSurvey, LongestNumberAndDistinctValues) {
    ImportSettings s = boundSettings({{kItemMemberNo, 1}, {kItemSex, 2}});
    s.header = true;
    // Six records: the header, four data rows and an empty line at the end. The blanks around
    // 123456 do not count, so the longest number has six digits and not eight.
    const ImportSurvey v = surveyImportData("no,sex\r\n12,M\r\n 123456 ,F\r\n7,\r\n8,M\r\n\r\n", s);
    EXPECT_EQ(v.records, 6u);
    EXPECT_EQ(v.dataRows, 4u);
    EXPECT_EQ(v.longestMemberNo, 6u);
    // Distinct values come in the order they were first met. The empty cell of the third row is
    // left out, as there is nothing in it to be translated.
    EXPECT_EQ(v.values[0], (std::vector<std::string>{"M", "F"}));
    EXPECT_EQ(memberNoStatus(true, 7), "指定されています。データ上の最大桁数は７桁なので入力不要です。");
}

// ---------------------------------------------------------------- the run

class ImportRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        master = db::Database::open(home / "TMV_MST.MDB", db::Database::Mode::ReadWriteCreate);
        extraction::createMasterSchema(master);
        // Puts the column widths and other field rules on this connection. Tests that change the
        // rule table have to call it again before the change takes effect.
        master.applyFieldRules();
        // A fixed clock, 2024-06-07 09:30 local time (tm_mon counts from 0, so 5 is June). The
        // log's first line, the stored dates and the mark in the memo depend on it. tm_isdst = -1
        // leaves daylight saving to mktime, so that the hour stays 9 in any time zone.
        hooks.now = [] {
            std::tm tm{};
            tm.tm_year = 2024 - 1900;
            tm.tm_mon = 5;
            tm.tm_mday = 7;
            tm.tm_hour = 9;
            tm.tm_min = 30;
            tm.tm_isdst = -1;
            return std::chrono::system_clock::from_time_t(std::mktime(&tm));
        };
        source.sourceKind = "2";
        source.csvPath = "/tmp/customers.csv";
    }
    CustMstRec customer(const std::string& number) {
        CustMstRec rec;
        extraction::clearCustMstRec(rec);
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
        // For a missing number the test fails and goes on with the cleared record.
        EXPECT_TRUE(extraction::findCustMstRec(master, number, rec)) << number;
        return rec;
    }
    std::int64_t rows() {
        return std::get<std::int64_t>(*master.scalar("SELECT COUNT(*) FROM " +
                                                      db::quoteIdentifier(extraction::kCustMstTable)));
    }

    // Members are destroyed in reverse order, so the database is closed before the folder that
    // holds its file goes. Keep `home` above `master`.
    test::TempHome home;
    db::Database master;
    ImportRunHooks hooks;
    ImportRunSource source;
};

TEST_F(ImportRunTest, NewRowsCarryTheMarkTheDefaultsAndTheLogSaysWhatWasCut) {
    ImportSettings s = boundSettings({{kItemMemberNo, 1}, {kItemKanjiName1, 2}, {kItemKanjiName2, 3},
                                      {kItemMemo, 4}, {kItemMailAddr, 5}, {kItemZip1, 6}, {kItemZip2, 7}});
    s.header = true;
    s.shopNo = "0012";
    s.firstVisitDate = "0";
    const std::string memo(20, 'm'); // 40 bytes full-width: the mark leaves 32
    const std::string text = "no,sei,mei,memo,mail,z1,z2\r\n1,山田,太郎," + memo +
                             ",taro@example.jp,123,4567\r\n2,鈴木,,,,,\r\n";
    const ImportRunResult r = runImport(master, text, s, source, hooks);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.added, 2);
    const CustMstRec a = customer("0000001");
    EXPECT_EQ(a.M1KhNamZ, "山田太郎");
    EXPECT_EQ(a.M1MisBan, "0012");
    EXPECT_EQ(a.M1KhSraB, "");
    EXPECT_EQ(a.M1KhZIPC, "1234567");
    EXPECT_EQ(a.M1CtlYMD, "20240607");
    // The mark of 14 full-width characters takes 28 of the memo's 60 bytes. The 20 widened letters
    // need 40, so 16 of them stay, and the log line of this row says that the memo was cut.
    EXPECT_EQ(a.M1KhMemo, codec::cutBytes(importMark(2024, 6, 7) + codec::toWide(memo), 60));
    EXPECT_EQ(codec::byteWidth(a.M1KhMemo), 60u);
    EXPECT_EQ(a.M1EmaOsr, "1");
    EXPECT_EQ(a.M1EmaSbt, "1");
    const CustMstRec b = customer("0000002");
    // An empty memo still gets the mark, alone and uncut.
    EXPECT_EQ(b.M1KhMemo, "（取込：２４年０６月０７日）");
    EXPECT_EQ(b.M1EmaOsr, "2");
    EXPECT_EQ(b.M1EmaSbt, "");

    // The whole log is compared: title with date and time, the source, a line per row and the
    // totals. The header row of the source has no line, and the errors' total is absent when
    // nothing was refused.
    ASSERT_EQ(writeImportLog(home / "log.txt", r.lines), "");
    const std::string log = codec::fromCp932(readFile(home / "log.txt"));
    EXPECT_EQ(log, "インポートログ 2024/06/07 09:30\r\n外部ファイル名 /tmp/customers.csv\r\n"
                   "追加 0000001 山田太郎（メモを切り詰めました）\r\n追加 0000002 鈴木\r\n合計\r\n"
                   "追加       2件\r\n上書       0件\r\n");
}

TEST_F(ImportRunTest, AutomaticNumbersSkipEmptyLinesAndBrokenRecords) {
    ImportSettings s = boundSettings({{kItemKanjiName1, 1}});
    s.memberHead = "34";
    // A book as source: the path and the sheet name are set and the CSV path is empty. The log
    // then has a third head line with the sheet name, so the rows' lines start at index 3 and not
    // at 2.
    source = {"1", "/tmp/book.xlsx", "顧客", ""};
    const ImportRunResult r = runImport(master, "山田\r\n\r\n\"二\r\n行\"\r\n鈴木\r\n\r\n", s, source, hooks);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.added, 2);
    // 鈴木 is the fourth record but gets running number 2: empty lines and the refused record with
    // the quoted break use up no number.
    EXPECT_EQ(customer("3400002").M1KhNamZ, "鈴木");
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(r.lines[2], "　　　シート名 顧客");
}

TEST_F(ImportRunTest, TheDuplicateMatrix) {
    ImportSettings s = boundSettings({{kItemMemberNo, 1}, {kItemKanjiName1, 2}, {kItemAddress1, 3}});
    const std::string first = "1,山田,東京\r\n2,鈴木,大阪\r\n3,佐藤,京都\r\n";
    ASSERT_EQ(runImport(master, first, s, source, hooks).added, 3);
    // Rows 1 to 3 meet stored customers; row 4 is new and shows whether the run goes on after the
    // answers.
    const std::string again = "1,山田二,札幌\r\n2,鈴木二,仙台\r\n3,佐藤二,福岡\r\n4,田中,那覇\r\n";

    struct Case {
        const char* name;
        // `answers` holds one answer per question in order, and the last repeats if more are
        // asked, so too many questions show up in the count and not as an index past the end.
        std::vector<DuplicateAnswer> answers;
        std::size_t questions;
        std::int64_t added, overwritten;
        std::vector<std::string> firstWords;
    };
    // Skip settles the later duplicates after one question, while Overwrite is asked again for
    // each unless its third field, apply to all, is set. The second field keeps unbound items.
    // Stop ends the run before anything is written, so not even the new row 4 is added.
    const Case cases[] = {
        {"skip holds for the run", {{DuplicateAnswer::Skip}}, 1, 1, 0, {"SKIP", "SKIP", "SKIP", "追加"}},
        {"overwrite asks again",
         {{DuplicateAnswer::Overwrite}, {DuplicateAnswer::Overwrite}, {DuplicateAnswer::Skip}},
         3, 1, 2, {"上書", "上書", "SKIP", "追加"}},
        {"apply to all", {{DuplicateAnswer::Overwrite, false, true}}, 1, 1, 3, {"上書", "上書", "上書", "追加"}},
        {"stop at the first", {{DuplicateAnswer::Stop}}, 1, 0, 0, {}},
    };
    for (const Case& c : cases) {
        master.execute("DELETE FROM " + db::quoteIdentifier(extraction::kCustMstTable));
        // The master has to be empty for this run: the question hook of the previous case is still
        // set and refers to variables of that round, which have gone. Without duplicates it is not
        // called.
        ASSERT_EQ(runImport(master, first, s, source, hooks).added, 3);
        std::size_t asked = 0;
        hooks.askDuplicate = [&](const DuplicatePair& pair) {
            // Both texts begin with the seven-digit number and a space. The customers are 1, 2 and
            // 3 in the order of the questions, so `asked` before its increment gives the expected
            // number.
            EXPECT_EQ(pair.stored.substr(0, 8), "000000" + std::to_string(asked + 1) + " ");
            EXPECT_EQ(pair.incoming.substr(0, 8), pair.stored.substr(0, 8));
            return c.answers[std::min(asked++, c.answers.size() - 1)];
        };
        const ImportRunResult r = runImport(master, again, s, source, hooks);
        EXPECT_EQ(asked, c.questions) << c.name;
        EXPECT_EQ(r.added, c.added) << c.name;
        EXPECT_EQ(r.overwritten, c.overwritten) << c.name;
        std::vector<std::string> words;
        // Two head lines stand before the rows, and 合計 ends them. The word up to the first space
        // tells what became of a row.
        for (std::size_t i = 2; i < r.lines.size() && r.lines[i] != "合計"; ++i)
            words.push_back(r.lines[i].substr(0, r.lines[i].find(' ')));
        EXPECT_EQ(words, c.firstWords) << c.name;
        EXPECT_EQ(r.lines[r.lines.size() - 3], "合計") << c.name;
    }
    // The hook refers to locals of this test, while `hooks` belongs to the fixture and outlives
    // them.
    hooks.askDuplicate = {};
}

TEST_F(ImportRunTest, KeepUnboundItemsLeavesThemAndTheRefusedMailFlag) {
    ImportSettings full = boundSettings({{kItemMemberNo, 1}, {kItemKanjiName1, 2}, {kItemPhone1, 3},
                                         {kItemMailAddr, 4}, {kItemMemo, 5}});
    full.shopNo = "0001";
    ASSERT_EQ(runImport(master, "1,山田,03-1111,a@b.jp,常連\r\n2,鈴木,03-2222,c@d.jp,\r\n", full, source, hooks).added,
              2);
    // Customer 1 refused mail since; customer 2 never chose.
    master.execute("UPDATE " + db::quoteIdentifier(extraction::kCustMstTable) +
                   " SET M1EmaOsr = '2' WHERE M1KaiBan = '0000001'");
    master.execute("UPDATE " + db::quoteIdentifier(extraction::kCustMstTable) +
                   " SET M1EmaOsr = '' WHERE M1KaiBan = '0000002'");
    // Binds the names and leaves out phone, mail and memo, so the second run shows what becomes of
    // values the file does not mention.
    ImportSettings part = boundSettings({{kItemMemberNo, 1}, {kItemKanjiName1, 2}, {kItemKanjiName2, 4}});
    part.shopNo = "9999";
    part.firstVisitDate = "20200101";
    // The fields are the choice, keep unbound items, and apply to all: one answer serves both
    // customers.
    hooks.askDuplicate = [](const DuplicatePair&) { return DuplicateAnswer{DuplicateAnswer::Overwrite, true, true}; };
    const ImportRunResult r = runImport(master, "1,山田,,花子\r\n2,鈴木,,\r\n", part, source, hooks);
    EXPECT_EQ(r.overwritten, 2);
    const CustMstRec a = customer("0000001");
    EXPECT_EQ(a.M1KhNamZ, "山田花子");
    EXPECT_EQ(a.M1KhTEL1, "03-1111");
    EXPECT_EQ(a.M1MisBan, "0001");  // defaults do not reach unbound items
    EXPECT_EQ(a.M1KhSraB, "");
    // The kept memo has its mark from the first run once; the overwrite does not put a second one
    // in front.
    EXPECT_EQ(a.M1KhMemo, importMark(2024, 6, 7) + "常連");
    EXPECT_EQ(a.M1EmaOsr, "2");      // the refusal stays
    EXPECT_EQ(a.M1Ct2YMD, "20240607");
    // An empty flag means no choice was made, so it is filled from the stored mail address,
    // whereas the 2 of customer 1 is a choice and is kept.
    EXPECT_EQ(customer("0000002").M1EmaOsr, "1");

    // Without keep every item is replaced, unbound ones by their defaults.
    hooks.askDuplicate = [](const DuplicatePair&) { return DuplicateAnswer{DuplicateAnswer::Overwrite, false, true}; };
    runImport(master, "1,山田,,\r\n", part, source, hooks);
    EXPECT_EQ(customer("0000001").M1KhTEL1, "");
    EXPECT_EQ(customer("0000001").M1MisBan, "9999");
    // Here the mail address has been emptied along with the other unbound items, and 2 is also
    // what a row without an address gets.
    EXPECT_EQ(customer("0000001").M1EmaOsr, "2");
}

TEST_F(ImportRunTest, RowsTheDatabaseRefusesAreListedAndTheRunGoesOn) {
    // A stricter rule than the checks know: the address column takes 6 bytes.
    master.execute("UPDATE MS_FieldRules SET Width = 6 WHERE TableName = ? AND FieldName = 'M1KhADD1'",
                   {std::string(extraction::kCustMstTable)});
    // Loads the changed width. 東京 and 京都 take 4 CP932 bytes and fit into 6; 神奈川県 takes 8 and is
    // refused by the database itself, after the converter has let it pass.
    master.applyFieldRules();
    ImportSettings s = boundSettings({{kItemMemberNo, 1}, {kItemAddress1, 2}});
    const ImportRunResult r = runImport(master, "1,東京\r\n2,神奈川県\r\n3,京都\r\n", s, source, hooks);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.added, 2);
    EXPECT_EQ(r.refused, 1);
    EXPECT_EQ(r.lines[2], "追加 0000001");
    // 17 bytes of UTF-8: nine for エラー, the space and the seven digits.
    EXPECT_EQ(r.lines[3].substr(0, 17), "エラー 0000002");
    EXPECT_NE(r.lines[3].find("住所"), std::string::npos) << r.lines[3];
    EXPECT_EQ(rows(), 2);
}

// Shop and machine numbers are measured and cut in CP932 bytes: half-width
// kana take one byte each, and a cut never splits a character, so every row
// reaches the master and the log is written.
TEST_F(ImportRunTest, ShopAndMachineNumbersCountCp932Bytes) {
    ImportSettings s = boundSettings({{kItemMemberNo, 1}, {kItemShopNo, 2}, {kItemMachineNo, 3}});
    // Each half-width kana is three bytes in UTF-8 and one in CP932. ｱｲｳ is therefore 3 bytes and
    // fits a shop number of 4, which a count in UTF-8 bytes would make 9.
    const std::string text = "1,ｱｲｳ,ｱｲ\r\n2,ｱｲｳｴｵ,ｱｲｳ\r\n";
    ImportErrors errors;
    checkImportData(text, s, errors);
    ASSERT_EQ(errors.count(), 2u);
    EXPECT_EQ(errors.messages()[0], "    2行目登録店番に桁数が５以上ものがある　データ内容(ｱｲｳｴｵ)");
    EXPECT_EQ(errors.messages()[1], "    2行目登録機番に桁数が３以上ものがある　データ内容(ｱｲｳ)");

    const ImportRunResult r = runImport(master, text, s, source, hooks);
    ASSERT_TRUE(r.ok) << r.message;
    // Both errors of row 2 concern values that can be cut, so the row is stored with the last four
    // and the last two characters and nothing is refused.
    EXPECT_EQ(r.added, 2);
    EXPECT_EQ(r.refused, 0);
    EXPECT_EQ(customer("0000001").M1MisBan, "ｱｲｳ");
    EXPECT_EQ(customer("0000001").M1KikBan, "ｱｲ");
    EXPECT_EQ(customer("0000002").M1MisBan, "ｲｳｴｵ");
    EXPECT_EQ(customer("0000002").M1KikBan, "ｲｳ");
    ASSERT_EQ(writeImportLog(home / "log.txt", r.lines), "");
    EXPECT_NE(codec::fromCp932(readFile(home / "log.txt")).find("追加       2件"), std::string::npos);
}

// The shop and machine numbers are stored as the customer screen stores
// them, so a condition on the registering shop finds imported customers too.
TEST_F(ImportRunTest, ShopAndMachineNumbersTakeTheCustomerScreensForm) {
    struct Case {
        const char* shop;
        const char* machine;
        const char* storedShop;
        const char* storedMachine;
    };
    // Digits are filled with zeros to four and two places. A value with a letter stays as it is,
    // and an empty one stays empty instead of turning into 0000.
    const Case cases[] = {
        {"1", "1", "0001", "01"}, {"12", "07", "0012", "07"}, {"0001", "12", "0001", "12"},
        {"A1", "X", "A1", "X"},   {"", "", "", ""},
    };
    ImportSettings bound = boundSettings({{kItemMemberNo, 1}, {kItemShopNo, 2}, {kItemMachineNo, 3}});
    std::string text;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        text += std::to_string(i + 1) + "," + cases[i].shop + "," + cases[i].machine + "\r\n";
    ASSERT_EQ(runImport(master, text, bound, source, hooks).added, static_cast<std::int64_t>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The number is put together with a single last digit, which holds for up to nine cases.
        const CustMstRec c = customer("000000" + std::to_string(i + 1));
        EXPECT_EQ(c.M1MisBan, cases[i].storedShop) << cases[i].shop;
        EXPECT_EQ(c.M1KikBan, cases[i].storedMachine) << cases[i].machine;
    }
    // the defaults of unbound items likewise
    ImportSettings byDefault = boundSettings({{kItemMemberNo, 1}});
    byDefault.shopNo = "3";
    byDefault.machineNo = "2";
    // Number 9 is not among the rows stored above, so this row is added without a duplicate
    // question.
    ASSERT_EQ(runImport(master, "9\r\n", byDefault, source, hooks).added, 1);
    EXPECT_EQ(customer("0000009").M1MisBan, "0003");
    EXPECT_EQ(customer("0000009").M1KikBan, "02");
}

// A long memo is not a lost row: it is an error of the memo whose message
// shows the value whole, and the row is stored with the memo cut to its
// column. A cell past the cell bound is only cut; a line past the line bound
// still refuses its row.
TEST_F(ImportRunTest, ALongMemoIsCutNotLostAndOnlyALineTooLongRefusesItsRow) {
    const ImportSettings s = boundSettings({{kItemMemberNo, 1}, {kItemKanjiName1, 2}, {kItemMemo, 3}});
    std::string memo;
    for (int i = 0; i < 150; ++i)
        memo += i % 10 == 9 ? "。" : "長";
    const std::string huge(kMaxImportCellBytes + 100, 'x');
    // The member numbers are out of order on purpose: customer 4 is record 3 and customer 3 is
    // record 4. The messages go by record, so 4行目 below is customer 3, who is the one not stored.
    const std::string text = "1,山田,常連\r\n2,鈴木," + memo + "\r\n4,田中," + huge + "\r\n3,佐藤,\"" +
                             std::string(kMaxImportLineBytes + 10, 'y') + "\r\n";
    ImportErrors errors;
    checkImportData(text, s, errors);
    ASSERT_EQ(errors.count(), 3u);
    EXPECT_EQ(errors.messages()[0], "    2行目メモに桁数が６１以上ものがある　データ内容(" + memo + ")");
    // Here the message shows the cell after its cut to the cell bound and after widening, unlike
    // the shorter memo above, which appears whole.
    EXPECT_EQ(errors.messages()[1], "    3行目メモに桁数が６１以上ものがある　データ内容(" +
                                        codec::toWide(std::string(kMaxImportCellBytes, 'x')) + ")");
    EXPECT_NE(errors.messages()[2].find("4行目行が長すぎるため取り込めない"), std::string::npos);

    const ImportRunResult r = runImport(master, text, s, source, hooks);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.added, 3);
    EXPECT_EQ(r.refused, 1);
    EXPECT_EQ(customer("0000002").M1KhNamZ, "鈴木");
    // The check's error does not keep the row out: 28 bytes of mark and 32 of the memo, 16 of its
    // 150 characters, are stored.
    EXPECT_EQ(customer("0000002").M1KhMemo, codec::cutBytes(importMark(2024, 6, 7) + memo, 60));
    EXPECT_EQ(customer("0000004").M1KhMemo, codec::cutBytes(importMark(2024, 6, 7) + codec::toWide(huge), 60));
    ASSERT_EQ(writeImportLog(home / "log.txt", r.lines), "");
    const std::string log = codec::fromCp932(readFile(home / "log.txt"));
    EXPECT_NE(log.find("追加 0000002 鈴木"), std::string::npos) << log;
    EXPECT_NE(log.find("エラー 4行目 行が長すぎるため取り込めない"), std::string::npos) << log;
    EXPECT_NE(log.find("エラー       1件"), std::string::npos) << log;
}

// A line break is kept in the memo, refuses its row in any other bound item,
// and is passed over in a column no item takes.
TEST_F(ImportRunTest, ALineBreakCountsOnlyInTheItemsThatTakeIt) {
    const ImportSettings s = boundSettings({{kItemMemberNo, 1}, {kItemKanjiName1, 2}, {kItemMemo, 3}});
    // One break for each outcome: row 1 in the memo, row 2 in the name, row 3 in a fourth column
    // that is not bound.
    const std::string text = "1,山田,\"一行目\r\n二行目\"\r\n2,\"鈴\n木\",x\r\n3,佐藤,y,\"not\r\nmapped\"\r\n";
    ImportErrors errors;
    checkImportData(text, s, errors);
    ASSERT_EQ(errors.count(), 1u);
    // The break is shown as a space, so that a message stays on one line.
    EXPECT_EQ(errors.messages()[0], "    2行目項目の中に改行があるため取り込めない　データ内容(鈴 木)");
    const ImportRunResult r = runImport(master, text, s, source, hooks);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.added, 2);
    EXPECT_EQ(customer("0000001").M1KhMemo, importMark(2024, 6, 7) + "一行目\r\n二行目");
    EXPECT_EQ(customer("0000003").M1KhNamZ, "佐藤");
    EXPECT_EQ(rows(), 2);
}

// The result log is written whatever a line holds: a character CP932 cannot
// hold, or a broken one, shows as "？" and the other lines stay.
TEST_F(ImportRunTest, TheLogIsWrittenWhateverALineHolds) {
    ASSERT_EQ(writeImportLog(home / "log.txt", {"インポートログ", "エラー 0000002 「登録店番」（\xBD）", "😀 合計"}), "");
    // A full-width ？ replaces what cannot be written, unlike the half-width ? of the work file.
    // The line with the broken byte keeps its text on both sides of it.
    EXPECT_EQ(codec::fromCp932(readFile(home / "log.txt")),
              "インポートログ\r\nエラー 0000002 「登録店番」（？）\r\n？ 合計\r\n");
}

// Without a clock of its own the run takes "today" from the suite's clock.
TEST_F(ImportRunTest, TodayComesFromTheSuitesClock) {
    foundation::setTestClock(foundation::parseClockText("2031/05/06 07:08:09"));
    hooks.now = {};
    ImportSettings s = boundSettings({{kItemMemberNo, 1}, {kItemKanjiName1, 2}});
    const ImportRunResult r = runImport(master, "1,山田\r\n", s, source, hooks);
    // The clock is put back before the first ASSERT, because a failing one returns at once and
    // would leave the test time to the tests that follow.
    foundation::setTestClock(0);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.lines[0], "インポートログ 2031/05/06 07:08");
    EXPECT_EQ(customer("0000001").M1CtlYMD, "20310506");
    EXPECT_EQ(customer("0000001").M1KhMemo, importMark(2031, 5, 6));
}

// Head digits the member-number rule cannot use are refused before anything
// is written, where the rule would use them.
TEST_F(ImportRunTest, HeadDigitsTheNumberRuleCannotUseAreRefused) {
    struct Case {
        const char* head;
        bool memberColumn; // member numbers bound (longest 3 digits, or 7)
        bool sevenDigits;
        bool refused;
    };
    // A head is usable when it is empty or one or two half-width digits, with blanks around it
    // allowed. 123 is too long, yet passes when the bound numbers have seven digits, because
    // nothing is put in front of those.
    const Case cases[] = {
        {"123", false, false, true},  {"123", true, false, true}, {"123", true, true, false}, // not used at 7 digits
        {"１２", false, false, true}, {"1.5", false, false, true}, {"-1", true, false, true},
        {"12", false, false, false},  {" 7 ", true, false, false}, {"", false, false, false},
    };
    for (const Case& c : cases) {
        master.execute("DELETE FROM " + db::quoteIdentifier(extraction::kCustMstTable));
        ImportSettings s = c.memberColumn ? boundSettings({{kItemMemberNo, 1}, {kItemKanjiName1, 2}})
                                          : boundSettings({{kItemKanjiName1, 2}});
        s.memberHead = c.head;
        // The settings do not name the longest number here; the run takes it from the data, and
        // these two texts are what makes the difference between three and seven digits.
        const std::string text = c.sevenDigits ? "1234567,山田\r\n" : "123,山田\r\n";
        const ImportRunResult r = runImport(master, text, s, source, hooks);
        EXPECT_EQ(!r.ok, c.refused) << c.head;
        EXPECT_EQ(rows(), c.refused ? 0 : 1) << c.head;
        if (c.refused) {
            EXPECT_NE(r.message.find("頭桁"), std::string::npos) << r.message;
        }
    }
}

TEST_F(ImportRunTest, TheMasterIsFreeWhileTheUserAnswers) {
    ImportSettings s = boundSettings({{kItemMemberNo, 1}, {kItemKanjiName1, 2}});
    ASSERT_EQ(runImport(master, "5,山田\r\n", s, source, hooks).added, 1);
    std::string otherWrite;
    hooks.askDuplicate = [&](const exchange::DuplicatePair&) {
        // Another PC saves a customer while the dialog is open.
        db::Database other = db::Database::open(home / "TMV_MST.MDB");
        // A short wait, so that a locked master gives an exception at once instead of hanging the
        // test. Its text is kept and must be empty at the end.
        other.setBusyTimeout(100);
        try {
            other.execute("INSERT INTO " + db::quoteIdentifier(extraction::kCustMstTable) +
                              " (M1KaiBan) VALUES ('0000099')");
        } catch (const std::exception& e) {
            otherWrite = e.what();
        }
        return DuplicateAnswer{DuplicateAnswer::Skip};
    };
    // Rows 1 and 2 are written before row 5 brings up the question. The run must have committed
    // them by then, since an open transaction of its own would make the other PC's insert fail.
    std::string text = "1,a\r\n2,b\r\n5,c\r\n6,d\r\n";
    const ImportRunResult r = runImport(master, text, s, source, hooks);
    EXPECT_EQ(otherWrite, "");
    EXPECT_EQ(r.added, 3);
    // Customer 5 from the start, the added 1, 2 and 6, and 0000099 from the other PC.
    EXPECT_EQ(rows(), 5);
}

// While the duplicate question is open another PC deletes the customer, or
// deletes him and registers someone else under the number: "上書" writes over
// nobody but the customer the question showed, and says so.
TEST_F(ImportRunTest, AnOverwriteActsOnlyOnTheCustomerTheQuestionShowed) {
    ImportSettings s = boundSettings({{kItemMemberNo, 1}, {kItemKanjiName1, 2}});
    ASSERT_EQ(runImport(master, "5,山田\r\n6,鈴木\r\n7,佐藤\r\n", s, source, hooks).added, 3);
    const std::string table = db::quoteIdentifier(extraction::kCustMstTable);
    // Runs between the question and the write: customer 5 is deleted and his number given to
    // someone else, 6 is deleted, 7 is left alone. The number alone cannot tell the first case
    // from an unchanged customer, so the run has to compare the record it showed.
    hooks.askDuplicate = [&](const exchange::DuplicatePair& pair) {
        db::Database other = db::Database::open(home / "TMV_MST.MDB");
        const std::string number = pair.stored.substr(0, 7);
        if (number != "0000007")
            other.execute("DELETE FROM " + table + " WHERE M1KaiBan = ?", {number});
        if (number == "0000005")
            other.execute("INSERT INTO " + table + " (M1KaiBan, M1KhNamZ, M1KhTEL1) VALUES (?, '別人花子', '03-9999')",
                          {number});
        return DuplicateAnswer{DuplicateAnswer::Overwrite};
    };
    const ImportRunResult r = runImport(master, "5,山田二\r\n6,鈴木二\r\n7,佐藤二\r\n", s, source, hooks);
    EXPECT_EQ(r.overwritten, 1);
    EXPECT_EQ(r.refused, 2);
    EXPECT_EQ(customer("0000005").M1KhNamZ, "別人花子");
    EXPECT_EQ(customer("0000005").M1KhTEL1, "03-9999");
    EXPECT_NE(customer("0000007").M1KhNamZ.find("佐藤二"), std::string::npos);
    EXPECT_EQ(rows(), 2); // 0000006 is not made again
    ASSERT_GE(r.lines.size(), 5u);
    // rfind with position 0 tests the beginning of the line. Both conflicts count as refused and
    // have their own wording, changed or deleted, and the run goes on to the third row.
    EXPECT_EQ(r.lines[2].rfind("エラー 0000005", 0), 0u) << r.lines[2];
    EXPECT_NE(r.lines[2].find("他のパソコンで変更されたため、上書きしませんでした"), std::string::npos) << r.lines[2];
    EXPECT_NE(r.lines[3].find("他のパソコンで削除されたため、上書きしませんでした"), std::string::npos) << r.lines[3];
    EXPECT_EQ(r.lines[4].rfind("上書 0000007", 0), 0u) << r.lines[4];
    hooks.askDuplicate = {};
}

// However few the rows, a batch is committed once it has been open for the
// batch time: another PC sees the rows and can write in between.
TEST_F(ImportRunTest, ABatchIsCommittedOnceItHasBeenOpenForItsTime) {
    ImportSettings s = boundSettings({{kItemMemberNo, 1}, {kItemKanjiName1, 2}});
    std::string text;
    for (int i = 1; i <= 30; ++i)
        text += std::to_string(i) + ",客\r\n";
    std::int64_t seen = -1;
    // Starts as a text and not empty, so the test also fails if the hook never gets as far as the
    // other PC's write.
    std::string otherWrite = "not tried";
    hooks.progress = [&](std::int32_t done, std::int32_t) {
        // The pause after row 10 makes the open batch older than the batch time. Row 11 is still
        // written into it, then the batch is committed, and the call for row 11 comes after that;
        // hence the other connection counts 11.
        if (done == 10)
            std::this_thread::sleep_for(kImportBatchTime + std::chrono::milliseconds(50));
        if (done != 11)
            return;
        db::Database other = db::Database::open(home / "TMV_MST.MDB");
        other.setBusyTimeout(100);
        const std::string table = db::quoteIdentifier(extraction::kCustMstTable);
        seen = std::get<std::int64_t>(*other.scalar("SELECT COUNT(*) FROM " + table));
        try {
            other.execute("INSERT INTO " + table + " (M1KaiBan) VALUES ('0000099')");
            otherWrite.clear();
        } catch (const std::exception& e) {
            otherWrite = e.what();
        }
    };
    const ImportRunResult r = runImport(master, text, s, source, hooks);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(seen, 11); // the eleventh row closed the batch
    EXPECT_EQ(otherWrite, "");
    EXPECT_EQ(r.added, 30);
    EXPECT_EQ(rows(), 31);
}

TEST_F(ImportRunTest, RunsThatCannotBeWrittenWholeAreRefusedBeforeWriting) {
    ImportSettings s = boundSettings({{kItemKanjiName1, 1}});
    std::string big;
    big.reserve(300001 * 3);
    for (int i = 0; i < 300001; ++i)
        big += "a\r\n";
    ImportRunResult r = runImport(master, big, s, source, hooks);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("300001 行"), std::string::npos) << r.message;
    EXPECT_EQ(rows(), 0);
    // 100,000 rows without member numbers do not fit five digits.
    big.resize(100000 * 3);
    // The shortened text is 100,000 whole records of three bytes. That is within the record limit,
    // but one more than the running number of five digits can count.
    r = runImport(master, big, s, source, hooks);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("99,999"), std::string::npos);
    EXPECT_EQ(rows(), 0);
}

TEST_F(ImportRunTest, ACancelKeepsTheRowsBeforeItWhole) {
    ImportSettings s = boundSettings({{kItemKanjiName1, 1}});
    int asked = 0;
    // Asked before a row is taken: no twice, then yes at the third. Two rows are stored, and c and
    // d are not touched.
    hooks.cancelled = [&] { return ++asked > 2; };
    const ImportRunResult r = runImport(master, "a\r\nb\r\nc\r\nd\r\n", s, source, hooks);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.added, 2);
    EXPECT_EQ(rows(), 2);
    // Fourth from the end, as 合計 and the two counts follow the notice.
    EXPECT_EQ(r.lines[r.lines.size() - 4], "取り込みを中止しました");
}

} // namespace
} // namespace tmv::exchange
