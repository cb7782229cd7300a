// The template maker: builds a spreadsheet template (.EXL, an .xlsx book)
// from its text description, so the templates live in the repository as
// text and users may still edit the books in any spreadsheet program.
//
//   xlsxtemplate <description.txt> <out.EXL>
//
// The description, one statement a line ("#" starts a comment line; fields
// are separated by tabs or runs of two or more blanks, so texts may hold
// single blanks):
//   style  <name>  [bold] [size=<pt>] [fill=<RRGGBB>] [format=<code>]
//   sheet  <name>                       a new sheet; the following lines apply to it
//   width  <column letters>  <width>
//   colstyle <column letters> <style>   the column's format (cells written later inherit it)
//   cell   <ref>  <style or ->  <text>  a text cell
//   titles <first row> <last row>       rows printed on every page
//   page   landscape|portrait  [fit]    A4, fitted to one page across when "fit"
//   header <code text>                  &L &C &R sections, &P page, &N pages, &A sheet
//   footer <code text>
//   name   <name>  <refers to>          a name local to the sheet
//   link   <ref>  <style or ->  <text>  <location>   a text cell linking to a place
//                                       in the book ('sheet'!A1)
#include "platform/xlsx/Xlsx.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace tmv::xlsx;

namespace {

std::vector<std::string> fields(const std::string& line) {
    static const std::regex sep("\t+| {2,}");
    std::vector<std::string> out;
    std::sregex_token_iterator it(line.begin(), line.end(), sep, -1), end;
    for (; it != end; ++it)
        if (!it->str().empty()) out.push_back(*it);
    return out;
}

int column(const std::string& letters) {
    int c = 0;
    for (char ch : letters) c = c * 26 + (ch - 'A' + 1);
    return c;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: xlsxtemplate <description.txt> <out.EXL>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "xlsxtemplate: cannot read %s\n", argv[1]);
        return 1;
    }
    std::optional<Book> book;
    std::optional<Sheet> sheet;
    std::map<std::string, int> styles{{"-", -1}};
    std::string line;
    int lineNo = 0;
    try {
        while (std::getline(in, line)) {
            ++lineNo;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            auto f = fields(line);
            if (f.empty()) continue;
            const std::string& op = f[0];
            auto need = [&](std::size_t n) {
                if (f.size() < n) throw XlsxError("too few fields");
            };
            if (op == "style") {
                need(2);
                Style s;
                for (std::size_t i = 2; i < f.size(); ++i) {
                    if (f[i] == "bold") s.bold = true;
                    else if (f[i].rfind("size=", 0) == 0) s.fontSize = std::stod(f[i].substr(5));
                    else if (f[i].rfind("fill=", 0) == 0) s.fillRgb = "FF" + f[i].substr(5);
                    else if (f[i].rfind("format=", 0) == 0) s.numberFormat = f[i].substr(7);
                    else throw XlsxError("unknown style word " + f[i]);
                }
                if (!book) book.emplace(Book::create("仮"));
                styles[f[1]] = book->addStyle(s);
            } else if (op == "sheet") {
                need(2);
                if (!book) book.emplace(Book::create(f[1]));
                else if (!book->hasSheet(f[1])) book->addSheet(f[1]);
                sheet.emplace(book->sheet(f[1]));
            } else if (!sheet) {
                throw XlsxError("a sheet line must come first");
            } else if (op == "width") {
                need(3);
                sheet->setColumnWidth(column(f[1]), std::stod(f[2]));
            } else if (op == "colstyle") {
                need(3);
                sheet->setColumnStyle(column(f[1]), styles.at(f[2]));
            } else if (op == "cell") {
                need(4);
                auto ref = f[1];
                std::size_t i = 0;
                while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') ++i;
                sheet->setCell(std::stoi(ref.substr(i)), column(ref.substr(0, i)), Cell::str(f[3], styles.at(f[2])));
            } else if (op == "link") {
                need(5);
                auto ref = f[1];
                std::size_t i = 0;
                while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') ++i;
                const int row = std::stoi(ref.substr(i)), col = column(ref.substr(0, i));
                sheet->setCell(row, col, Cell::str(f[3], styles.at(f[2])));
                sheet->setHyperlink(row, col, f[4]);
            } else if (op == "titles") {
                need(3);
                sheet->setPrintTitleRows(std::stoi(f[1]), std::stoi(f[2]));
            } else if (op == "page") {
                need(2);
                PageSetup p;
                p.landscape = f[1] == "landscape";
                if (f.size() > 2 && f[2] == "fit") p.fitToWidth = 1;
                sheet->setPageSetup(p);
            } else if (op == "header" || op == "footer") {
                need(2);
                static std::map<std::string, HeaderFooter> hf;
                auto& h = hf[sheet->name()];
                (op == "header" ? h.oddHeader : h.oddFooter) = f[1];
                sheet->setHeaderFooter(h);
            } else if (op == "name") {
                need(3);
                book->defineName(f[1], f[2], sheet->name());
            } else {
                throw XlsxError("unknown statement " + op);
            }
        }
        if (!book) throw XlsxError("no sheet described");
        if (book->hasSheet("仮") && book->sheetNames().size() > 1) book->deleteSheet("仮");
        book->activateFirstSheet();
        book->save(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "xlsxtemplate: %s line %d: %s\n", argv[1], lineNo, e.what());
        return 1;
    }
    return 0;
}
