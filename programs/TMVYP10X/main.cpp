/*
 * Sets up the application as TMVYP10X and runs numberBooksMain for its Dm kind.
 */
#include "excel/lists/NumberBooks.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVYP10X");
    return tmv::excel::numberBooksMain(tmv::excel::NumberKind::Dm);
}
