// The import's road from a book's sheet to the work file, as the book step
// takes it (the sheet read row by row straight into the work file in CP932,
// the record limit), in a process of its own:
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
        exchange::SheetCsvWriter csv{std::filesystem::path(argv[3])};
        auto book = xlsx::Book::open(argv[1]);
        book.readSheetRows(
            argv[2], [&csv](std::size_t row, const std::vector<std::string>& cells) { return csv.add(row, cells); },
            exchange::kSheetCellReadBytes);
        const exchange::ImportText text = csv.finish();
        if (!text.ok) throw std::runtime_error(text.error);
        std::cout << "records " << csv.records() << "\nbytes " << std::filesystem::file_size(argv[3]) << "\n";
        return 0;
    });
}
