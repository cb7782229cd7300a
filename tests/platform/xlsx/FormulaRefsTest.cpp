// The formula reader: every kind of reference token, generated from the
// grammar's forms (sheet prefixes × targets, table specifiers), rewritten as a
// copy renames sheets and tables; texts and error values stay untouched.
#include "platform/xlsx/FormulaRefs.h"
#include "platform/xlsx/Xlsx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tmv::xlsx {
namespace {

// The copy's renames: 1月→1月 (2), Jan→Jan (2), Mar→Mar (2), O'Neil→O'Neil (2), table 売上表→売上表_2.
std::string renamed(const std::string& f) {
    static const std::map<std::string, std::string> sheets = {
        {"1月", "1月 (2)"}, {"3月", "3月 (2)"}, {"Jan", "Jan (2)"}, {"Mar", "Mar (2)"}, {"O'Neil", "O'Neil (2)"}};
    auto to = [&](const std::string& s) {
        auto it = sheets.find(s);
        return it == sheets.end() ? s : it->second;
    };
    return rewriteRefs(f, [&](const FormulaRef& r) -> std::optional<std::string> {
        if (r.kind == RefKind::Sheet) return sheetsPrefix(to(r.sheet)) + r.target;
        if (r.kind == RefKind::Sheets3D) return sheetsPrefix(to(r.sheet), to(r.lastSheet)) + r.target;
        if (r.kind == RefKind::Table && r.table == "売上表") return "売上表_2" + r.specifier;
        return std::nullopt;
    });
}

TEST(FormulaRefs, EveryPrefixFormWithEveryTargetIsRewrittenWhole) {
    struct Prefix {
        const char* written;
        const char* expected;
        RefKind kind;
    };
    const Prefix prefixes[] = {
        {"Jan!", "'Jan (2)'!", RefKind::Sheet},
        {"'Jan'!", "'Jan (2)'!", RefKind::Sheet},
        {"'O''Neil'!", "'O''Neil (2)'!", RefKind::Sheet},
        {"Jan:Mar!", "'Jan (2):Mar (2)'!", RefKind::Sheets3D},
        {"'1月:3月'!", "'1月 (2):3月 (2)'!", RefKind::Sheets3D},
        {"'Jan:Other'!", "'Jan (2):Other'!", RefKind::Sheets3D},
        {"Other!", "'Other'!", RefKind::Sheet},
    };
    const char* targets[] = {"A1", "$B$2", "B2:C9", "$A:$A", "1:1", "率"};
    for (const Prefix& p : prefixes)
        for (const char* t : targets) {
            const std::string f = std::string("=SUM(") + p.written + t + ")+\"" + p.written + t + "\"";
            const std::string want = std::string("=SUM(") + p.expected + t + ")+\"" + p.written + t + "\"";
            EXPECT_EQ(renamed(f), want) << f;
            const auto refs = formulaRefs(f);
            ASSERT_FALSE(refs.empty()) << f;
            EXPECT_EQ(refs[1].kind, p.kind) << f;
            EXPECT_EQ(refs[1].targetIsName, std::string(t) == "率") << f;
        }
}

TEST(FormulaRefs, TablesNamesFunctionsAndOtherBooksAreToldApart) {
    struct Case {
        const char* formula;
        const char* rewritten;
        std::vector<RefKind> kinds;
    };
    using K = RefKind;
    const Case cases[] = {
        {"SUM(売上表[金額])", "SUM(売上表_2[金額])", {K::Function, K::Table}},
        {"売上表[[#This Row],[金額]]*2", "売上表_2[[#This Row],[金額]]*2", {K::Table}},
        {"COUNTA(売上表[#All])+ROWS(売上表[#Data])+ROWS(売上表[#Headers])+ROWS(売上表[#Totals])",
         "COUNTA(売上表_2[#All])+ROWS(売上表_2[#Data])+ROWS(売上表_2[#Headers])+ROWS(売上表_2[#Totals])",
         {K::Function, K::Table, K::Function, K::Table, K::Function, K::Table, K::Function, K::Table}},
        {"SUM(売上表[[店]:[金額]])", "SUM(売上表_2[[店]:[金額]])", {K::Function, K::Table}},
        {"売上表[['#列]]", "売上表_2[['#列]]", {K::Table}},
        {"[@金額]*2", "[@金額]*2", {K::Table}},
        {"他表[金額]", "他表[金額]", {K::Table}},
        {"[1]Jan!A1+'[2]Mar'!B2+[1]!率", "[1]Jan!A1+'[2]Mar'!B2+[1]!率", {K::External, K::External, K::External}},
        {"INDIRECT(\"Jan!A1\")", "INDIRECT(\"Jan!A1\")", {K::Function}},
        {"_xlfn.STDEV.S(A1:A3)", "_xlfn.STDEV.S(A1:A3)", {K::Function, K::Cell, K::Cell}},
        {"税率*1E+3+TRUE+#REF!+#N/A", "税率*1E+3+TRUE+#REF!+#N/A", {K::Name}},
        {"A:A 1:1", "A:A 1:1", {K::Cell, K::Cell, K::Cell, K::Cell}},
        {"{1,\"Jan!A1\";2,3}", "{1,\"Jan!A1\";2,3}", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renamed(c.formula), c.rewritten) << c.formula;
        std::vector<RefKind> kinds;
        for (const FormulaRef& r : formulaRefs(c.formula)) kinds.push_back(r.kind);
        EXPECT_EQ(kinds, c.kinds) << c.formula;
    }
    const auto indirect = formulaRefs("INDIRECT(\"A\"&ROW(),TRUE)+1");
    ASSERT_FALSE(indirect.empty());
    EXPECT_EQ(functionArguments(indirect[0].specifier), (std::vector<std::string>{"\"A\"&ROW()", "TRUE"}));
    EXPECT_TRUE(isPlainCellText("$A$1:B9"));
    EXPECT_FALSE(isPlainCellText("Jan!A1"));
}

// The book's own uses of the reader: a renamed sheet at either end of a 3-D
// range, a deleted sheet that a name stands on, and a name the copied sheet's
// book lacks but the target book defines.
TEST(FormulaRefs, BooksRenameDeleteAndCopyThroughTheReader) {
    Book book = Book::create("Jan");
    book.addSheet("Feb");
    book.addSheet("Mar");
    book.addSheet("設定");
    book.defineName("四半期", "Jan:Mar!$B$2");
    book.defineName("率", "'設定'!$A$1");
    book.renameSheet("Mar", "3月");
    book.renameSheet("Jan", "O'Neil");
    std::map<std::string, std::string> names;
    for (const DefinedName& n : book.definedNames()) names[n.name] = n.refersTo;
    EXPECT_EQ(names["四半期"], "'O''Neil:3月'!$B$2");
    EXPECT_NE(book.deleteProblem({"Feb"}).find("範囲の中の対象外のシート「Feb」"), std::string::npos);
    EXPECT_EQ(book.deleteProblem({"O'Neil"}).find("名前「四半期」"), 0u) << "an end of the range";
    const std::string why = book.deleteProblem({"設定"});
    EXPECT_NE(why.find("名前「率」の参照「'設定'!$A$1」は対象外のシート「設定」を参照している"), std::string::npos) << why;

    Book source = Book::create("明細");
    source.sheet("明細").setCell(1, 1, Cell::formula("=未定義*2", 0));
    Book target = Book::create("本店");
    EXPECT_NO_THROW(target.copySheetsFrom(source, {"明細"}));
    target.defineName("未定義", "'本店'!$A$1");
    try {
        target.copySheetsFrom(source, {"明細"});
        ADD_FAILURE() << "copied onto the target's own name";
    } catch (const XlsxError& e) {
        EXPECT_NE(std::string(e.what()).find("シート「明細」のセルA1の名前「未定義」"), std::string::npos) << e.what();
    }
    EXPECT_EQ(target.sheetNames(), (std::vector<std::string>{"本店", "明細"}));
}

// A name called like a function (a name over LAMBDA) is a name the copied
// sheet uses: it goes with the sheet, before the target book's own name of
// that spelling, and reached through another name as well.
TEST(FormulaRefs, ANameCalledLikeAFunctionGoesWithItsSheet) {
    Book source = Book::create("明細");
    source.defineName("倍", "_xlfn.LAMBDA(_xlpm.x,_xlpm.x*2)");
    source.defineName("六", "倍(3)");
    source.sheet("明細").setCell(1, 1, Cell::formula("=倍(3)+六", 0));
    for (bool targetHasIt : {false, true}) {
        Book target = Book::create("本店");
        target.defineName("六", "倍(3)");
        if (targetHasIt) target.defineName("倍", "_xlfn.LAMBDA(_xlpm.x,_xlpm.x*3)");
        target.defineName("ROUND", "'本店'!$A$1"); // a call of the function is no use of this name
        source.sheet("明細").setCell(2, 1, Cell::formula("=ROUND(1.5,0)", 2));
        target.copySheetsFrom(source, {"明細"});
        std::map<std::string, std::string> local;
        for (const DefinedName& n : target.definedNames())
            if (n.sheet == "明細") local[n.name] = n.refersTo;
        EXPECT_EQ(local["倍"], "_xlfn.LAMBDA(_xlpm.x,_xlpm.x*2)") << targetHasIt;
        if (targetHasIt) EXPECT_EQ(local["六"], "倍(3)") << "the same text calls another name here";
    }
}

// Print titles are read back through the reader: a sheet name may hold a comma.
TEST(FormulaRefs, PrintTitlesOfASheetWhoseNameHoldsAComma) {
    Book book = Book::create("売上,本店");
    Sheet s = book.sheet("売上,本店");
    s.setPageProperty("PrintTitleColumns", "$A:$B");
    s.setPageProperty("PrintTitleRows", "$1:$2");
    EXPECT_EQ(s.pageProperty("PrintTitleColumns"), "$A:$B");
    EXPECT_EQ(s.pageProperty("PrintTitleRows"), "$1:$2");
}

// The sources of the spreadsheet layer: file name and text.
std::vector<std::pair<std::string, std::string>> layerSources() {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, std::string>> sources;
    for (const auto& entry : fs::directory_iterator(fs::path(TMV_SOURCE_DIR) / "platform" / "xlsx")) {
        if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        sources.emplace_back(entry.path().filename().string(), text.str());
    }
    return sources;
}

// Formula texts of the spreadsheet layer are read and written by the reader
// only: no other source of the layer looks for the "!" of a sheet prefix.
TEST(FormulaRefs, NoOtherSourceOfTheLayerTakesFormulasApartByHand) {
    const auto sources = layerSources();
    ASSERT_FALSE(sources.empty());
    for (const auto& [file, text] : sources) {
        if (file.rfind("FormulaRefs.", 0) == 0) continue;
        for (const char* hand : {"'!'", "\"!\"", "'!\"", "\"!'"})
            EXPECT_EQ(text.find(hand), std::string::npos) << file << " holds " << hand;
    }
}

// A book's text is never handed to a pattern matcher: std::regex recurses once
// a character, so one long attribute or value of a part ends the program with
// a signal. The layer scans its texts in one pass of its own.
TEST(FormulaRefs, NoSourceOfTheLayerMatchesAPatternOverABooksText) {
    const auto sources = layerSources();
    ASSERT_FALSE(sources.empty());
    for (const auto& [file, text] : sources)
        for (const char* matcher : {"std::regex", "std::sregex_iterator", "std::regex_search", "std::regex_replace"})
            EXPECT_EQ(text.find(matcher), std::string::npos) << file << " holds " << matcher;
}

} // namespace
} // namespace tmv::xlsx
