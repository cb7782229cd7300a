// The extraction as a whole program, for bench_extraction: what a program of
// the suite does around one run (the Qt application of every program, the
// two databases opened as the programs open them, the run writing its key
// file, the end as the programs end: the databases closed and the process
// ended at once, as a program does when it hands over to the next one,
// without tearing the application down), so that start-up and end are
// measured with the run.
//
//   bench_extraction_program <master database> <work database> <key file> <DM|EL>
//   bench_extraction_program --start-only <master database> <work database>
//
// --start-only does all of it but the run: what every program pays before
// and after its work, the floor under the figures of the run.
//
// Linked as the programs are linked. Not a deliverable; only the benchmark
// starts it.
#include "extraction/ExtractServices.h"
#include "foundation/Databases.h"
#include "platform/process/Programs.h"
#include "platform/ui/Application.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    using namespace tmv;
    const bool startOnly = argc == 4 && std::string(argv[1]) == "--start-only";
    if (argc != 5 && !startOnly) {
        std::fprintf(stderr, "usage: bench_extraction_program <master> <work> <key file> <DM|EL>\n"
                             "       bench_extraction_program --start-only <master> <work>\n");
        return 2;
    }
    ui::Application app(argc, argv, "TMVBENCH");
    const auto opened = foundation::openDataBases(argv[startOnly ? 2 : 1], argv[startOnly ? 3 : 2]);
    if (!opened.ok) {
        std::fprintf(stderr, "%s\n", opened.message().c_str());
        return 1;
    }
    if (!startOnly) {
        try {
            const extraction::Purpose purpose =
                std::string(argv[4]) == "DM" ? extraction::Purpose::DM : extraction::Purpose::EL;
            extraction::ExtractCondRec cond;
            extraction::clearExtractCond(cond, purpose);
            extraction::ExtractRequest request;
            request.mode = extraction::RunMode::Create;
            request.purpose = purpose;
            request.keyPath = argv[3];
            extraction::SP_RunExtract(cond, request);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    foundation::SP_CloseDataBases();
    process::endProcess(0);
}
