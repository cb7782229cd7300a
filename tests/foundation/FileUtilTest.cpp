/*
 * Checks the path, file-list and CSV helpers, mostly with tables of an input and its expected
 * result. The path-splitting, pattern and parsing tests work on plain strings, while the listing
 * and path-check tests first lay out files in a temporary home. The CSV writer is held to its
 * exact text and is also fed back into the splitter, so a change to quoting on one side must be
 * matched on the other. Table loops use EXPECT and print the input, so one bad row does not hide
 * the rows after it.
 */
#include "foundation/FileUtil.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace tmv::foundation {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The folder keeps its closing slash, so folder and name put together give the path again:
// "/data/A.CSV" gives "/data/" and "A.CSV". Only the forward slash separates; "a\b.txt" is one
// name without a folder.
TEST(SplitPath, FolderAndName) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    for (const Case& c :
         {Case{"/data/A.CSV", "/data/", "A.CSV"}, Case{"A.CSV", "", "A.CSV"}, Case{"/data/", "/data/", ""},
          Case{"/", "/", ""}, Case{"", "", ""}, Case{"a\\b.txt", "", "a\\b.txt"}}) {
        // Both outputs start as "x", so the rows that expect an empty part pass only if the call
        // clears what was there.
        std::string folder = "x", name = "x";
        SP_SplitPath(c.path, folder, name);
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

// The extension is what follows the last dot of the name, without the dot: "a.b.txt" gives "a.b"
// and "txt". A dot in the folder does not count, so "/x.d/README" has no extension, and "/x/.txt"
// has an empty base.
TEST(SplitPath, BaseAndExtension) {
    struct Case {
        const char* path;
        const char* folder;
        const char* base;
        const char* ext;
    };
    for (const Case& c : {Case{"/x/a.b.txt", "/x/", "a.b", "txt"}, Case{"/x/README", "/x/", "README", ""},
                          Case{"/x/.txt", "/x/", "", "txt"}, Case{"/x.d/README", "/x.d/", "README", ""},
                          Case{"顧客.CSV", "", "顧客", "CSV"}}) {
        // Starting from "stale" proves that a name without a dot empties the extension instead of
        // leaving the old value.
        std::string folder, base, ext = "stale";
        SP_SplitPathExt(c.path, folder, base, ext);
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(base, c.base) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;
    }
}

// A pattern must cover the whole name and respects case, so "*.T01" refuses "ab.t01". The question
// mark stands for exactly one character, not one byte: "a日c" fits "a?c" although its middle
// character takes three bytes in UTF-8. "*.*" asks for a real dot, so README does not fit.
TEST(ListFiles, PatternMatching) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    for (const Case& c :
         {Case{"春DM.T01", "*.T01", true}, Case{"春DM.T01", "*.PR1", false}, Case{"ab.t01", "*.T01", false},
          Case{"HN00012.TXT", "HN*.TXT", true}, Case{"XHN1.TXT", "HN*.TXT", false}, Case{"abc", "a?c", true},
          Case{"a日c", "a?c", true}, Case{"ac", "a?c", false}, Case{"a.b.c", "*.c", true},
          Case{"", "*", true}, Case{"README", "*.*", false}}) {
        EXPECT_EQ(SP_MatchFilePattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
    }
}

// The order goes by character code, which puts the capital "B.T01" before "a.T01". A hidden file
// is left out even though its name fits the pattern.
TEST(ListFiles, SortedNormalFilesOnly) {
    test::TempHome home;
    const fs::path dir = home / "LOCAL";
    for (const char* name : {"c.T01", "a.T01", "B.T01", "x.PR1", ".hidden.T01"})
        test::writeFile(dir / name, "x");
    // This folder's name fits the pattern too, so only its type can keep it out of the list.
    fs::create_directories(dir / "folder.T01");

    const auto names = SP_ListFiles(dir.string() + "/*.T01");
    EXPECT_EQ(names, (Lines{"B.T01", "a.T01", "c.T01"}));
    // A folder that does not exist gives an empty list, just as one without matching files does;
    // the caller cannot tell the two apart by the result.
    EXPECT_TRUE(SP_ListFiles((home / "NOFOLDER").string() + "/*.T01").empty());
    EXPECT_TRUE(SP_ListFiles(dir.string() + "/*.CSV").empty());
}

// With a limit of five, the names returned are the first five in sorted order, not the first five
// that were created.
TEST(ListFiles, CountIsNeverMoreThanTheNamesReturned) {
    test::TempHome home;
    const fs::path dir = home / "many";
    // The files are written from f7 down to f0, so a list cut off in creation order would hold f7
    // to f3 and fail.
    for (int i = 0; i < 8; ++i)
        test::writeFile(dir / ("f" + std::to_string(7 - i) + ".TXT"), "");
    const auto five = SP_ListFiles(dir.string() + "/*.TXT", 5);
    EXPECT_EQ(five, (Lines{"f0.TXT", "f1.TXT", "f2.TXT", "f3.TXT", "f4.TXT"}));
}

// Which of the 1000 names are dropped is left open: the test asks for the full count, sorted
// order, no repeats and names that exist.
TEST(ListFiles, TakesAtMost900Names) {
    test::TempHome home;
    const fs::path dir = home / "many";
    fs::create_directories(dir);
    for (int i = 0; i < 1000; ++i)
        test::writeFile(dir / ("n" + std::to_string(1000 + i) + ".DAT"), "");
    const auto names = SP_ListFiles(dir.string() + "/*.DAT");
    ASSERT_EQ(names.size(), kListFilesMax);
    // Sorted order is checked first because the search for repeats compares neighbours only, and
    // equal names are sure to be neighbours only in a sorted list.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // Every name is one of the folder's files, each once.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    for (const auto& n : names)
        EXPECT_TRUE(fs::exists(dir / n)) << n;
}

// The file need not exist, but its folder must, and the name must hold no forbidden character.
// Device names are refused in any case and with any extension ("con.txt", "Lpt1"), but only as the
// whole base name, so "NULL.CSV" passes.
TEST(CheckPathName, Table) {
    test::TempHome home;
    // The closing slash lets the rows append a bare name, and makes the prefix by itself the row
    // for a folder path.
    const std::string out = (home / "OUT").string() + "/";
    // This file serves two rows: the path that already exists, and "LIST.CSV/x", where a file
    // stands in the place of a folder.
    test::writeFile(out + "LIST.CSV", "x");
    struct Case {
        std::string path;
        const char* result;
    };
    const std::vector<Case> cases = {
        {out + "LIST.CSV", "OK"},   // exists
        {out + "NEW.CSV", "OK"},    // to be created in an existing folder
        {out + "NULL.CSV", "OK"},   // not a device name
        {"RELATIVE_NEW.CSV", "OK"}, // the current folder exists
        {(home / "NOFOLDER").string() + "/LIST.CSV", "NG"},
        {out + "A*B.CSV", "NG"},
        {out + "A?B.CSV", "NG"},
        {out + "a:b.csv", "NG"},
        {out + "a,b.csv", "NG"},
        {out + "a<b.csv", "NG"},
        {out + "a|b.csv", "NG"},
        {out + "a\\b.csv", "NG"},
        {out + "COM1.CSV", "NG"},
        {out + "con.txt", "NG"},
        {out + "Lpt1", "NG"},
        {out + "AUX", "NG"},
        {out + "clock$.x", "NG"},
        {out, "NG"},                // a folder is no file
        {out + "LIST.CSV/x", "NG"}, // a file is no folder
        {"", "NG"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SP_CheckPathName(c.path), c.result) << c.path;
}

// A comma at the end closes the last field and opens no new one, so "a,b," has two fields and ","
// has one empty field. An empty line also gives one empty field, never an empty list. Blanks
// around a field belong to it.
TEST(SplitCsvLine, Table) {
    struct Case {
        const char* line;
        Lines fields;
    };
    // Inside quotes a doubled quote gives one quote and a comma is text. In the row of five
    // quotes, a comma and a quote, the first quote opens, the next four give two, the comma is
    // kept and the last quote closes. A quote in mid-field also opens a quoted part, so ab"c,d"e
    // is one field, abc,de.
    const std::vector<Case> cases = {
        {"a,b,c", {"a", "b", "c"}},
        {"a,,c", {"a", "", "c"}},
        {"a,b,", {"a", "b"}},
        {"", {""}},
        {",", {""}},
        {" a , b ", {" a ", " b "}},
        {"\"a,b\",c", {"a,b", "c"}},
        {"x,\"say \"\"hi\"\"\",y", {"x", "say \"hi\"", "y"}},
        {"\"\",b", {"", "b"}},
        {"a,\"\",b", {"a", "", "b"}},
        {"\"\"\"q\"\"\"", {"\"q\""}},
        {"a,\"\"\"q\"\"\"", {"a", "\"q\""}},
        {"\"01\",\"山田\",", {"01", "山田"}},
        // Text that looks like a marker stays as it is.
        {"A&$B,\"C&$D\"", {"A&$B", "C&$D"}},
        // A comma inside an unclosed quote is part of the field.
        {"a,\"b,", {"a", "b,"}},
        // A doubled quote right after the opening quote, after a comma.
        {"a,\"\"\"x\"\"\"", {"a", "\"x\""}},
        {"a,\",\"\"x\",b", {"a", ",\"x", "b"}},
        {"\"\"\"\"\",\"", {"\"\","}},
        // Old files: quotes inside a field written without doubling.
        {"a\"\"b,c", {"a\"b", "c"}},
        {"ab\"c,d\"e,f", {"abc,de", "f"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SP_SplitCsvLine(c.line), c.fields) << c.line;
}

// By default a field is quoted only for a comma or a quote inside it, and an empty field is
// written as nothing; Always quotes even the empty one.
TEST(CsvWriter, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(SP_QuoteCsvField("plain"), "plain");
    EXPECT_EQ(SP_QuoteCsvField(""), "");
    EXPECT_EQ(SP_QuoteCsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(SP_QuoteCsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(SP_QuoteCsvField("", CsvQuote::Always), "\"\"");
    // The closing comma matters here because the last field is empty: the splitter takes it as the
    // end of the third field, so the count survives.
    EXPECT_EQ(SP_JoinCsvLine({"01", "職業", ""}, CsvQuote::Always, CsvEnd::CommaAfterLast),
              "\"01\",\"職業\",\"\",");
    EXPECT_EQ(SP_JoinCsvLine({"1", "ID", "pw", "memo"}), "1,ID,pw,memo");
}

// Every value a writer may put in a field reads back unchanged, in every
// position of a line and in every quoting style the writers use.
TEST(CsvWriter, ValuesRoundTripThroughTheSplitter) {
    // Most values put quotes and commas next to each other or at the ends of the field, where an
    // escaped quote is easily taken for a closing one.
    const std::vector<std::string> values = {
        "plain",
        "",
        " lead and trail ",
        "a,b",
        "\"",
        "\"\"",
        ",",
        ",\"",
        "\",",
        "\"\",",
        ",\"\"",
        ",\"x",
        "x,\"y\"",
        "&$",
        "A&$B",
        "\"&$\"",
        "say \"hi\", then go",
        "\"quoted\"",
        ",,,",
        "\"\"\"",
        "山田,花子",
        "ｱｲｳ\"ｴｵ",
        "a\"b",
        "\xE3\x83\xBD\"",
    };
    const std::vector<std::pair<CsvQuote, CsvEnd>> styles = {
        {CsvQuote::WhenNeeded, CsvEnd::NoComma},
        {CsvQuote::Always, CsvEnd::CommaAfterLast},
        {CsvQuote::WhenNeeded, CsvEnd::CommaAfterLast},
    };
    for (const std::string& v : values) {
        // Three styles and four positions make twelve lines for each value.
        for (const auto& [quote, end] : styles) {
            // Alone, first, middle and (non-empty neighbours) last.
            const std::vector<Lines> lines = {{v}, {v, "x"}, {"x", v, "y"}, {"x", "y", v}};
            for (const Lines& fields : lines) {
                const std::string line = SP_JoinCsvLine(fields, quote, end);
                // Not const, because a missing last field may be added below: {"x", "y", ""} is
                // written as "x,y,", which splits into two fields. An empty value alone needs no
                // such help, as the empty line gives one field.
                Lines back = SP_SplitCsvLine(line);
                // A line ending in an empty field without the closing comma
                // gives that field as missing; readers take missing as empty.
                if (end == CsvEnd::NoComma && back.size() + 1 == fields.size() && fields.back().empty())
                    back.emplace_back();
                EXPECT_EQ(back, fields) << "[" << v << "] as " << line;
            }
        }
    }
}

// CR LF, a lone CR and a lone LF each end a line, and a line end at the close of the text starts
// no further line: "\r\n" is one empty line, while empty text has none. Blanks, full-width blanks
// and zero bytes are cut from the end of a line; leading blanks stay.
TEST(SplitLines, Table) {
    struct Case {
        std::string text;
        Lines lines;
    };
    // The row with zero bytes gives its length of 5, because a string built from the bare literal
    // would stop at the first zero.
    const std::vector<Case> cases = {
        {"one\r\ntwo", {"one", "two"}},
        {"one\r\nX", {"one", "X"}},
        {"one\r\n", {"one"}},
        {"x", {"x"}},
        {"", {}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"  lead  \r\ntrail\xE3\x80\x80 ", {"  lead", "trail"}},
        {std::string("nul\0\0", 5) + "\r\nend", {"nul", "end"}},
        {"\r\n", {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SP_SplitLines(c.text), c.lines) << c.text;
}

} // namespace
} // namespace tmv::foundation
