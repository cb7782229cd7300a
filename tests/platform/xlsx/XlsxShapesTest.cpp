// Crafted books through the roads of the programs that read users' books
// (tmv_xlsx_probe: the import's row reading, the index and page tools' open
// and save, the combine tool's copy), each in a process of its own under an
// address-space limit of 300 MB: for every part of a small book, one shape
// that costs far more than the book's size. Each run ends with the book
// read or with a Japanese message, never an abort, and its peak stays
// within four times the book's size plus 100 MB.
#include "tests/platform/xlsx/ReadBack.h"
#include "tests/support/TempHome.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tmv::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kMark = "<!--P-->"; // where a shape goes in a part

// A part's text as pieces: a text, or one text repeated many times (so a
// part of 64 MB is deflated without being held).
struct Piece {
    std::string text;
    std::size_t times = 1;
};
using Content = std::vector<Piece>;

struct Entry {
    std::string name;
    Content content;
    std::uint32_t claimedPacked = 0;      // the central directory's packed size (0: the true one)
    std::uint16_t localExtraClaim = 0;    // the local header's extra length (0: none)
    std::uint32_t claimedSize = 0;        // both headers' unpacked size (0: the true one)
};

void put16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Deflates the pieces (raw deflate), with their CRC-32 and size.
std::string deflatePieces(const Content& content, std::uint32_t& crc, std::uint32_t& size) {
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out;
    crc = crc32(0, nullptr, 0);
    size = 0;
    char buf[1 << 16];
    auto feed = [&](const std::string& text, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = static_cast<uInt>(text.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0 || z.avail_in > 0);
    };
    for (const Piece& p : content) {
        // repeated texts go in blocks of about 1 MB
        std::string block;
        std::size_t perBlock = p.times == 1 ? 1 : std::max<std::size_t>(1, (1u << 20) / std::max<std::size_t>(1, p.text.size()));
        for (std::size_t done = 0; done < p.times;) {
            const std::size_t n = std::min(perBlock, p.times - done);
            block.clear();
            for (std::size_t i = 0; i < n; ++i) block += p.text;
            crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
            size += static_cast<std::uint32_t>(block.size());
            feed(block, Z_NO_FLUSH);
            done += n;
        }
    }
    feed(std::string(), Z_FINISH);
    deflateEnd(&z);
    return out;
}

// A zip package written byte by byte, so that its headers can lie.
void writePackage(const fs::path& file, const std::vector<Entry>& entries) {
    std::string out, central;
    for (const Entry& e : entries) {
        std::uint32_t crc = 0, size = 0;
        const std::string packed = deflatePieces(e.content, crc, size);
        const auto offset = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, 8);
        put32(out, 0);
        put32(out, crc);
        put32(out, static_cast<std::uint32_t>(packed.size()));
        put32(out, e.claimedSize ? e.claimedSize : size);
        put16(out, static_cast<unsigned>(e.name.size()));
        put16(out, e.localExtraClaim);
        out += e.name;
        out += packed;
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, 8);
        put32(central, 0);
        put32(central, crc);
        put32(central, e.claimedPacked ? e.claimedPacked : static_cast<std::uint32_t>(packed.size()));
        put32(central, e.claimedSize ? e.claimedSize : size);
        put16(central, static_cast<unsigned>(e.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += e.name;
    }
    const auto centralAt = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<unsigned>(entries.size()));
    put16(out, static_cast<unsigned>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, centralAt);
    put16(out, 0);
    writeFile(file, out);
}

// The parts of a small book of one sheet (two shared texts, a table, a
// defined name), each with the mark where a shape goes.
std::map<std::string, std::string> bookParts() {
    const std::string ct = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    const std::string decl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
    std::map<std::string, std::string> p;
    p["[Content_Types].xml"] =
        decl + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)" +
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)" +
        R"(<Default Extension="xml" ContentType="application/xml"/>)" + kMark +
        R"(<Override PartName="/xl/workbook.xml" ContentType=")" + ct + R"(sheet.main+xml"/>)" +
        R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType=")" + ct + R"(worksheet+xml"/>)" +
        R"(<Override PartName="/xl/styles.xml" ContentType=")" + ct + R"(styles+xml"/>)" +
        R"(<Override PartName="/xl/sharedStrings.xml" ContentType=")" + ct + R"(sharedStrings+xml"/>)" +
        R"(<Override PartName="/xl/tables/table1.xml" ContentType=")" + ct + R"(table+xml"/></Types>)";
    p["_rels/.rels"] = decl + R"(<Relationships xmlns=")" + kPkgRel + R"(">)" + kMark +
                       R"(<Relationship Id="rId1" Type=")" + kRel + R"(/officeDocument" Target="xl/workbook.xml"/>)" +
                       "</Relationships>";
    p["xl/workbook.xml"] = decl + R"(<workbook xmlns=")" + kMain + R"(" xmlns:r=")" + kRel + R"(">)" + kMark +
                           R"(<sheets><sheet name="顧客" sheetId="1" r:id="rId1"/></sheets>)" +
                           R"(<definedNames><!--N--><definedName name="範囲">顧客!$A$1:$B$1</definedName></definedNames>)" +
                           "</workbook>";
    p["xl/_rels/workbook.xml.rels"] =
        decl + R"(<Relationships xmlns=")" + kPkgRel + R"(">)" + kMark + R"(<Relationship Id="rId1" Type=")" + kRel +
        R"(/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type=")" + kRel +
        R"(/styles" Target="styles.xml"/><Relationship Id="rId3" Type=")" + kRel +
        R"(/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
    p["xl/styles.xml"] = decl + R"(<styleSheet xmlns=")" + kMain + R"(">)" + kMark +
                         R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="0.0"/></numFmts>)" +
                         R"(<fonts count="1"><font><sz val="11"/></font></fonts><fills count="1"><fill/></fills>)" +
                         R"(<borders count="1"><border/></borders>)" +
                         R"(<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>)";
    p["xl/sharedStrings.xml"] = decl + R"(<sst xmlns=")" + kMain + R"(" count="2" uniqueCount="2">)" + kMark +
                                "<si><t>山田</t></si><si><t>東京都</t></si></sst>";
    p["xl/worksheets/sheet1.xml"] =
        decl + R"(<worksheet xmlns=")" + kMain + R"(" xmlns:r=")" + kRel + R"("><sheetData><row r="1">)" + kMark +
        R"(<c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" s="1"><v>2.25</v></c></row></sheetData>)" +
        R"(<tableParts count="1"><tablePart r:id="rId1"/></tableParts></worksheet>)";
    p["xl/worksheets/_rels/sheet1.xml.rels"] = decl + R"(<Relationships xmlns=")" + kPkgRel +
                                               R"("><Relationship Id="rId1" Type=")" + kRel +
                                               R"(/table" Target="../tables/table1.xml"/></Relationships>)";
    p["xl/tables/table1.xml"] = decl + R"(<table xmlns=")" + kMain +
                                R"(" id="1" name="表1" displayName="表1" ref="A1:B1"><autoFilter ref="A1:B1"/>)" +
                                R"(<tableColumns count="2"><tableColumn id="1" name="山田"/>)" +
                                R"(<tableColumn id="2" name="東京都"/></tableColumns>)" + kMark + "</table>";
    return p;
}

// Where a shape goes: a part, and the mark in it.
struct Place {
    const char* label;
    const char* part;
    const char* mark;
};
const Place kPlaces[] = {
    {"content types", "[Content_Types].xml", kMark},
    {"package rels", "_rels/.rels", kMark},
    {"workbook", "xl/workbook.xml", kMark},
    {"defined names", "xl/workbook.xml", "<!--N-->"},
    {"workbook rels", "xl/_rels/workbook.xml.rels", kMark},
    {"styles", "xl/styles.xml", kMark},
    {"shared texts", "xl/sharedStrings.xml", kMark},
    {"sheet", "xl/worksheets/sheet1.xml", kMark},
    {"table", "xl/tables/table1.xml", kMark},
};

enum class Shape { ManyElements, HugeAttribute, HugeText, DeepNesting, LyingDirectorySize, LyingLocalHeader };
const std::pair<Shape, const char*> kShapes[] = {
    {Shape::ManyElements, "3M elements"},
    {Shape::HugeAttribute, "a 64 MB attribute"},
    {Shape::HugeText, "a 64 MB text"},
    {Shape::DeepNesting, "1M levels"},
    {Shape::LyingDirectorySize, "a directory size of 4 GB"},
    {Shape::LyingLocalHeader, "a local header that lies"},
};

Content shapeContent(Shape shape) {
    switch (shape) {
    case Shape::HugeAttribute:
        return {{"<x a=\""}, {std::string(1024, 'a'), 64 * 1024}, {"\"/>"}};
    case Shape::HugeText:
        return {{"<x>"}, {std::string(1024, 'a'), 64 * 1024}, {"</x>"}};
    case Shape::DeepNesting:
        return {{"<x>", 1'000'000}, {"</x>", 1'000'000}};
    default:
        return {{"<x/>", 3u << 20}}; // 12 MB: any ratio is allowed below 16 MB
    }
}

// The book with `shape` at `place`; the other parts as they are.
void writeBook(const fs::path& file, const Place* place, Shape shape) {
    std::vector<Entry> entries;
    for (auto& [name, text] : bookParts()) {
        Entry e{name, {}};
        std::string t = text;
        if (place && name == place->part) {
            const auto at = t.find(place->mark);
            e.content = {{t.substr(0, at)}};
            for (const Piece& p : shapeContent(shape)) e.content.push_back(p);
            e.content.push_back({t.substr(at + std::string(place->mark).size())});
            if (shape == Shape::LyingDirectorySize) e.claimedPacked = 0xFFFFFFF0u;
            if (shape == Shape::LyingLocalHeader) e.localExtraClaim = 0xFFFF;
        } else {
            e.content = {{t}};
        }
        entries.push_back(std::move(e));
    }
    writePackage(file, entries);
}

struct ProbeRun {
    int exitCode = -1;
    bool crashed = true;
    std::map<std::string, std::string> seen;
};

ProbeRun probeUnderLimit(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMV_PROBE_ADDRESS_MB", "300");
    p.setProcessEnvironment(env);
    p.start(TMV_XLSX_PROBE, args);
    ProbeRun run;
    if (!p.waitForFinished(scaledMs(120000))) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.crashed = p.exitStatus() != QProcess::NormalExit;
    run.exitCode = p.exitCode();
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const auto space = line.indexOf(' ');
        if (space > 0) run.seen[line.left(space).toStdString()] = line.mid(space + 1).toStdString();
    }
    return run;
}

// Bytes that do not deflate (a padding part that makes a book larger).
std::string noise(std::size_t size, std::uint32_t seed) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out += static_cast<char>(seed >> 24);
    }
    return out;
}

bool japanese(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return true;
    return false;
}

TEST(XlsxShapes, EveryPartInEveryCostlyShapeEndsReadOrWithAMessageWithinTheBound) {
    TempHome home;
    const fs::path base = home / "base.xlsx";
    writeBook(base, nullptr, Shape::ManyElements);
    // the untouched book goes through every road
    {
        ProbeRun read = probeUnderLimit({"read", QString::fromStdString(base.string())});
        ASSERT_EQ(read.exitCode, 0) << read.seen["error"];
        ASSERT_EQ(read.seen["cells"], "3");
        ProbeRun combine = probeUnderLimit({"combine", QString::fromStdString(base.string()),
                                                  QString::fromStdString(base.string()),
                                                  QString::fromStdString((home / "out.xlsx").string())});
        ASSERT_EQ(combine.exitCode, 0) << combine.seen["error"];
    }
    const fs::path book = home / "shape.xlsx", out = home / "out.xlsx";
    for (const Place& place : kPlaces) {
        for (const auto& [shape, shapeLabel] : kShapes) {
            writeBook(book, &place, shape);
            const long boundKb = std::min<long>(4 * static_cast<long>(fs::file_size(book) / 1024) + 100 * 1024, 200 * 1024);
            const QString b = QString::fromStdString(book.string()), o = QString::fromStdString(out.string());
            const std::pair<const char*, QStringList> roads[] = {
                {"import", {"read", b}},
                {"index", {"index", b, o}},
                {"combine", {"combine", QString::fromStdString(base.string()), b, o}},
            };
            for (const auto& [road, args] : roads) {
                SCOPED_TRACE(std::string(place.label) + " with " + shapeLabel + ", " + road);
                fs::remove(out);
                ProbeRun run = probeUnderLimit(args);
                ASSERT_FALSE(run.crashed) << "ended by a signal";
                ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 2) << run.exitCode;
                if (run.exitCode == 2) {
                    const std::string& message = run.seen["error"];
                    EXPECT_TRUE(japanese(message)) << message;
                    EXPECT_EQ(message.find("std::"), std::string::npos) << message;
                    EXPECT_FALSE(fs::exists(out));
                    // a lying directory is damage; a tree beyond its bound is memory
                    if (shape == Shape::LyingDirectorySize) {
                        EXPECT_NE(message.find("壊れています"), std::string::npos) << message;
                    }
                }
                ASSERT_TRUE(run.seen.count("peak"));
                EXPECT_LE(std::stol(run.seen["peak"]), boundKb);
            }
        }
    }
}

// The parts read as trees: past the tree bound they are refused before they
// are parsed with the memory message naming the part, in any ratio; the
// styles part is streamed for reading, so the import still reads the book.
TEST(XlsxShapes, APartReadAsATreeBeyondItsBoundGivesTheMemoryMessageNamingIt) {
    TempHome home;
    const fs::path book = home / "shape.xlsx";
    for (const Place& place : kPlaces) {
        const std::string part = place.part;
        if (part == "xl/sharedStrings.xml" || part == "xl/worksheets/sheet1.xml" || part == "xl/tables/table1.xml")
            continue; // streamed, or not read on this road
        SCOPED_TRACE(place.label);
        writeBook(book, &place, Shape::ManyElements);
        ProbeRun run = probeUnderLimit({"read", QString::fromStdString(book.string())});
        if (part == "xl/styles.xml") {
            EXPECT_EQ(run.exitCode, 0) << run.seen["error"];
            EXPECT_EQ(run.seen["cells"], "3");
            EXPECT_EQ(run.seen["bytes"], std::to_string(std::string("山田東京都2.3").size()));
            continue;
        }
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.seen["error"], "メモリが足りないため、ブックの部品を読めません: " + part);
        EXPECT_LT(std::stol(run.seen["peak"]), 60 * 1024);
    }
}

// A directory entry may claim fewer packed bytes than the file holds and
// still more than the part took: the sheet's entry claims 200 KB (a padding
// part makes the file larger), so by the claim its 24 MB are within the
// ratio bound, but it was packed into some 25 KB; the ratio counts the
// bytes read, so the sheet is refused as damaged once past 16 MB.
TEST(XlsxShapes, TheRatioBoundCountsTheBytesReadNotTheClaim) {
    TempHome home;
    const fs::path book = home / "claim.xlsx";
    std::vector<Entry> entries;
    for (auto& [name, text] : bookParts()) {
        Entry e{name, {{text}}};
        if (name == "xl/worksheets/sheet1.xml") {
            const auto at = text.find(kMark);
            e.content = {{text.substr(0, at)}, {"<x/>", 6u << 20}, {text.substr(at + std::string(kMark).size())}};
            e.claimedPacked = 200 * 1024;
        }
        entries.push_back(std::move(e));
    }
    entries.push_back({"xl/media/pad.bin", {{noise(300 * 1024, 12345)}}});
    writePackage(book, entries);
    ASSERT_GT(fs::file_size(book), 200u * 1024);
    ProbeRun run = probeUnderLimit({"read", QString::fromStdString(book.string())});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.seen["error"], "ブックの部品が壊れています: xl/worksheets/sheet1.xml");
}

// Sheets each within the tree bound still add up: a tool that changes every
// sheet holds each one's tree until the book is saved, and a combined book
// holds every sheet it copied. Twelve sheets of 66,000 merged ranges each
// (7.5 MB and 198,000 nodes apiece, 90 MB in all, in a book of 0.6 MB): the
// trees together stay within their bound, and the run ends saved or with
// the memory message naming a sheet.
TEST(XlsxShapes, ManySheetsEachWithinTheTreeBoundDoNotAddUpPastIt) {
    TempHome home;
    const fs::path base = home / "base.xlsx", book = home / "sheets.xlsx", out = home / "out.xlsx";
    writeBook(base, nullptr, Shape::ManyElements);
    const int sheets = 12;
    std::string workbook = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel + "\"><sheets>";
    std::string rels = std::string("<Relationships xmlns=\"") + kPkgRel + "\">";
    std::string types = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    std::vector<Entry> entries;
    for (int i = 1; i <= sheets; ++i) {
        const std::string n = std::to_string(i), part = "worksheets/sheet" + n + ".xml";
        workbook += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRel + "/worksheet\" Target=\"" + part + "\"/>";
        types += "<Override PartName=\"/xl/" + part + "\" ContentType=\"application/vnd.openxmlformats-officedocument."
                 "spreadsheetml.worksheet+xml\"/>";
        entries.push_back({"xl/" + part,
                           {{std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData><row r=\"1\"><c r=\"A1\" "
                             "t=\"inlineStr\"><is><t>" + n + "</t></is></c></row></sheetData><mergeCells>"},
                            {"<mergeCell ref=\"A3:B4\" uid=\"{" + std::string(80, '0') + "}\"/>", 66000},
                            {"</mergeCells></worksheet>"}}});
    }
    entries.push_back({"xl/workbook.xml", {{workbook + "</sheets></workbook>"}}});
    entries.push_back({"xl/_rels/workbook.xml.rels", {{rels + "</Relationships>"}}});
    entries.push_back({"[Content_Types].xml", {{types + "</Types>"}}});
    entries.push_back({"_rels/.rels", {{std::string("<Relationships xmlns=\"") + kPkgRel + "\"><Relationship Id=\"rId1\" Type=\"" +
                                        kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"}}});
    // incompressible bytes keep the whole book within its unpack ratio
    entries.push_back({"xl/media/pad.bin", {{noise(500 * 1024, 54321)}}});
    writePackage(book, entries);
    const long boundKb = 4 * static_cast<long>(fs::file_size(book) / 1024) + 100 * 1024;
    const QString b = QString::fromStdString(book.string()), o = QString::fromStdString(out.string());
    const std::pair<const char*, QStringList> roads[] = {
        {"index", {"index", b, o}},
        {"combine", {"combine", QString::fromStdString(base.string()), b, o}},
    };
    for (const auto& [road, args] : roads) {
        SCOPED_TRACE(road);
        fs::remove(out);
        ProbeRun run = probeUnderLimit(args);
        ASSERT_FALSE(run.crashed) << "ended by a signal";
        if (run.exitCode != 0) {
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.seen["error"].rfind("メモリが足りないため、ブックの部品を読めません: xl/worksheets/sheet", 0), 0u)
                << run.seen["error"];
            EXPECT_FALSE(fs::exists(out));
        }
        ASSERT_TRUE(run.seen.count("peak"));
        EXPECT_LE(std::stol(run.seen["peak"]), boundKb);
    }
}

// The small book with `pictures` pictures of `kb` KB on its sheet, each
// entry stating `claimedSize` unpacked bytes (0: the true size).
void writePicturesBook(const fs::path& book, int pictures, int kb, std::uint32_t claimedSize) {
    std::vector<Entry> entries;
    for (auto& [name, text] : bookParts()) {
        std::string t = text;
        if (name == "xl/worksheets/_rels/sheet1.xml.rels")
            for (int i = 1; i <= pictures; ++i)
                t.insert(t.find("</Relationships>"), "<Relationship Id=\"rIdP" + std::to_string(i) + "\" Type=\"" + kRel +
                                                         "/image\" Target=\"../media/image" + std::to_string(i) + ".png\"/>");
        entries.push_back({name, {{t}}});
    }
    for (int i = 1; i <= pictures; ++i)
        entries.push_back({"xl/media/image" + std::to_string(i) + ".png",
                           {{std::string(1024, static_cast<char>(i)), static_cast<std::size_t>(kb)}}, 0, 0, claimedSize});
    writePackage(book, entries);
}

// Parts whose entries claim 100 bytes each and unpack to 15 MB: by the
// claims the book is far within its bound, and the combine tool carries
// pictures whole. A part that unpacks past what its entry states is refused
// as damaged, so the claims bound what the book unpacks to.
TEST(XlsxShapes, APartThatUnpacksPastItsStatedSizeIsRefused) {
    TempHome home;
    const fs::path base = home / "base.xlsx", book = home / "pictures.xlsx", out = home / "out.xlsx";
    writeBook(base, nullptr, Shape::ManyElements);
    writePicturesBook(book, 12, 15 * 1000, 100);
    const long boundKb = 4 * static_cast<long>(fs::file_size(book) / 1024) + 100 * 1024;
    const QString b = QString::fromStdString(book.string());
    for (const QStringList& args : {QStringList{"combine", QString::fromStdString(base.string()), b,
                                                QString::fromStdString(out.string())},
                                    QStringList{"read", b}}) {
        SCOPED_TRACE(args.front().toStdString());
        ProbeRun run = probeUnderLimit(args);
        ASSERT_FALSE(run.crashed);
        if (args.front() == "combine") {
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.seen["error"].rfind("ブックの部品が壊れています: xl/media/image", 0), 0u) << run.seen["error"];
            EXPECT_FALSE(fs::exists(out));
        } else {
            EXPECT_EQ(run.exitCode, 0) << "the rows do not need the pictures";
        }
        EXPECT_LE(std::stol(run.seen["peak"]), boundKb);
    }
}

// Pictures are carried whole by the combine tool: four of 15.5 MB (a book
// of 64 KB, within its bound at any ratio) are held once, not copied again
// for the save.
TEST(XlsxShapes, TheCombineHoldsCarriedPicturesOnce) {
    TempHome home;
    const fs::path base = home / "base.xlsx", book = home / "pictures.xlsx", out = home / "out.xlsx";
    writeBook(base, nullptr, Shape::ManyElements);
    writePicturesBook(book, 4, 15 * 1024 + 500, 0);
    const long boundKb = 4 * static_cast<long>(fs::file_size(book) / 1024) + 100 * 1024;
    ProbeRun run = probeUnderLimit({"combine", QString::fromStdString(base.string()), QString::fromStdString(book.string()),
                                    QString::fromStdString(out.string())});
    ASSERT_EQ(run.exitCode, 0) << run.seen["error"];
    EXPECT_LE(std::stol(run.seen["peak"]), boundKb);
    EXPECT_EQ(zipEntry(out, "xl/media/image4.png"), zipEntry(book, "xl/media/image4.png"));
}

// The combine tool copies the sheet of a book of 3,000 shared texts of
// 32,767 characters of their own (1.7 MB, about 295 MB of text) without
// holding the texts: within four times the book's size plus 100 MB.
TEST(XlsxShapes, TheCombineCopiesManyLongSharedTextsWithoutHoldingThem) {
    TempHome home;
    const fs::path base = home / "base.xlsx", book = home / "long.xlsx", out = home / "out.xlsx";
    writeBook(base, nullptr, Shape::ManyElements);
    QProcess make;
    make.start("/usr/bin/python3", {QString(TMV_SOURCE_DIR) + "/tests/exchange/longtext_book.py",
                                    QString::fromStdString(book.string()), "3000", "30", "32767", "distinct"});
    ASSERT_TRUE(make.waitForFinished(scaledMs(120000)) && make.exitCode() == 0);
    const long boundKb = 4 * static_cast<long>(fs::file_size(book) / 1024) + 100 * 1024;
    ProbeRun run = probeUnderLimit({"combine", QString::fromStdString(base.string()),
                                    QString::fromStdString(book.string()), QString::fromStdString(out.string())});
    ASSERT_EQ(run.exitCode, 0) << run.seen["error"];
    std::cout << "combine of " << fs::file_size(book) << " B: peak " << run.seen["peak"] << " kB\n";
    EXPECT_LE(std::stol(run.seen["peak"]), boundKb);
    EXPECT_TRUE(fs::exists(out));
}

} // namespace
} // namespace tmv::test
