// The customers' DM history as a whole program, for bench_lists: what
// TMVYP51X does around its list (the Qt application of every program, the two
// databases opened as the programs open them, the progress window shown, the
// template opened, the list made and the book saved, the end as the programs
// end: the databases closed and the process ended at once). The job record,
// the closing message and the hand-over to the front end and the desktop are
// left out: they wait for the user or start other programs.
//
//   bench_lists_program <folder>
//
// The folder holds TMV_MST.MDB, TMV_TRN.MDB and TMVYP01.KEY; the book is
// written there as TMVYP51X.xlsx. Linked as the programs are. Not a
// deliverable; only the benchmark starts it.
#include "excel/framework/ExcelRunForm.h"
#include "excel/lists/CustomerHistory.h"
#include "foundation/Databases.h"
#include "foundation/SysStartUp.h"
#include "platform/process/Programs.h"
#include "platform/ui/Application.h"

#include <QCoreApplication>
#include <QLabel>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    using namespace tmv;
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_lists_program <folder>\n");
        return 2;
    }
    ui::Application app(argc, argv, "TMVYP51X");
    const fs::path dir = argv[1];
    foundation::Sys().paths.LocalDir = dir.string() + "/";
    foundation::Sys().paths.DataDir = (dir / "DATA").string() + "/";
    const auto opened = foundation::openDataBases(dir / "TMV_MST.MDB", dir / "TMV_TRN.MDB");
    if (!opened.ok) {
        std::fprintf(stderr, "%s\n", opened.message().c_str());
        return 1;
    }
    try {
        auto& form = excel::excelRunForm(false);
        form.lblKey1->setText("準備中");
        form.show();
        QCoreApplication::processEvents();
        const excel::CustHistSpec& spec = excel::custHistSpec(excel::CustHistKind::Dm);
        excel::GenContext ctx;
        ctx.code = spec.code;
        excel::TemplateBook book(fs::path(TMV_BIN_DIR) / (spec.code + ".EXL"));
        ctx.book = &book;
        excel::SP_HistListRun(ctx, spec);
        book.finish();
        book.book().save(dir / (spec.code + ".xlsx"));
        excel::unloadExcelRunForm();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    foundation::SP_CloseDataBases();
    process::endProcess(0);
}
