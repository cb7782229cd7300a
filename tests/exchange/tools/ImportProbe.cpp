// The import's road from a book's sheet to the work file, as the book step
// takes it (the sheet read row by row into CSV text, the record limit, the
// work file in CP932), in a process of its own:
//   tmv_import_probe <book> <sheet> <work file>
// prints "records <n>", "bytes <work file size>" and "peak <kB>", or
// "error <message>" (exit 2).
#include "exchange/ImportData.h"
#include "platform/xlsx/Xlsx.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

long peakKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    using namespace tmv;
    if (argc < 4) return 1;
    exchange::SheetCsvWriter csv;
    exchange::ImportText text;
    try {
        auto book = xlsx::Book::open(argv[1]);
        book.readSheetRows(argv[2], [&csv](std::size_t row, const std::vector<std::string>& cells) {
            return csv.add(row, cells);
        });
        text = csv.finish();
    } catch (const std::exception& e) {
        std::cout << "error " << e.what() << "\n";
        return 2;
    }
    std::string problem = text.ok ? exchange::recordLimitProblem(csv.records()) : text.error;
    if (problem.empty()) problem = exchange::writeWorkFile(argv[3], text.utf8);
    if (!problem.empty()) {
        std::cout << "error " << problem << "\n";
        return 2;
    }
    std::cout << "records " << csv.records() << "\nbytes " << std::filesystem::file_size(argv[3]) << "\npeak "
              << peakKb() << "\n";
    return 0;
}
