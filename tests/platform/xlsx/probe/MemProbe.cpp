// Opens a user's book the way the suite's programs do and prints what it
// saw and the peak memory of the process ("peak <kB>"):
//   tmv_xlsx_probe read <book>          the first sheet row by row (import)
//   tmv_xlsx_probe index <book> <out>   every sheet selected on A1 and given
//                                       a footer, then saved (workbook tools)
//   tmv_xlsx_probe combine <base> <book> <out>
//                                       the sheets of <book> copied behind
//                                       those of <base>, saved as <out>
// A refused book prints "error <message>" and ends with 2. With
// TMV_PROBE_ADDRESS_MB set, the probe runs within that much address space.
#include "platform/xlsx/Xlsx.h"
#include "tests/support/Probe.h"

#include <sys/resource.h>

#include <cstdlib>

int main(int argc, char** argv) {
    using namespace tmv::xlsx;
    if (argc < 3) return 1;
    if (const char* mb = std::getenv("TMV_PROBE_ADDRESS_MB")) {
        const rlim_t bytes = static_cast<rlim_t>(std::strtoul(mb, nullptr, 10)) << 20;
        const rlimit limit{bytes, bytes};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    }
    const std::string mode = argv[1];
    return tmv::test::runProbe([&] {
        Book book = Book::open(argv[2]);
        if (mode == "read") {
            std::size_t rows = 0, cells = 0, bytes = 0;
            book.readSheetRows(book.sheetNames().front(), [&](std::size_t, const std::vector<std::string>& row) {
                ++rows;
                for (const auto& c : row) {
                    cells += c.empty() ? 0 : 1;
                    bytes += c.size();
                }
                return true;
            });
            std::cout << "rows " << rows << "\ncells " << cells << "\nbytes " << bytes << "\n";
        } else if (mode == "index" && argc > 3) {
            for (const std::string& name : book.sheetNames()) book.sheet(name).setPageProperty("CenterFooter", "&P");
            book.activateFirstSheet();
            book.save(argv[3]);
        } else if (mode == "combine" && argc > 4) {
            Book source = Book::open(argv[3]);
            if (std::string why = source.copyProblem(source.sheetNames()); !why.empty()) throw XlsxError(why);
            book.copySheetsFrom(source, source.sheetNames());
            book.activateFirstSheet();
            book.save(argv[4]);
        } else {
            return 1;
        }
        return 0;
    });
}
