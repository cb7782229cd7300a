// The import's road from a book's sheet to the work file, as the book step
// takes it (the sheet read row by row into CSV text, the record limit, the
// work file in CP932), in a process of its own:
//   tmv_import_probe <book> <sheet> <work file>
// prints "records <n>", "bytes <work file size>" and "peak <kB>", or
// "error <message>" (exit 2).
#include "exchange/ImportData.h"
#include "platform/xlsx/Xlsx.h"
#include "tests/support/Probe.h"

#include <filesystem>
#include <stdexcept>

int main(int argc, char** argv) {
    using namespace tmv;
    if (argc < 4) return 1;
    return test::runProbe([&] {
        exchange::SheetCsvWriter csv;
        auto book = xlsx::Book::open(argv[1]);
        book.readSheetRows(argv[2], [&csv](std::size_t row, const std::vector<std::string>& cells) {
            return csv.add(row, cells);
        });
        const exchange::ImportText text = csv.finish();
        std::string problem = text.ok ? exchange::recordLimitProblem(csv.records()) : text.error;
        if (problem.empty()) problem = exchange::writeWorkFile(argv[3], text.utf8);
        if (!problem.empty()) throw std::runtime_error(problem);
        std::cout << "records " << csv.records() << "\nbytes " << std::filesystem::file_size(argv[3]) << "\n";
        return 0;
    });
}
