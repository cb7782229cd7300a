// A print format file that is a FIFO or a link in the shared tree: read as
// missing, never waited on or read through.
#include "print/framework/PrintFormat.h"
#include "tests/support/TimeFactor.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::test {
namespace {

namespace fs = std::filesystem;

TEST(PrintFormatFile, AFifoOrLinkAtTheFormatFileIsMissingNotWaitedOn) {
    TempHome home;
    const fs::path victim = home / "private.fmt";
    print::PrintFormatRec rec;
    rec.intFmtCheck = 5;
    writeFile(victim, print::encodePrintFormat(rec));
    const fs::path file = home / "FORMAT.DAT";
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link");
        fs::remove(file);
        if (fifo)
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else
            fs::create_symlink(victim, file);
        auto read = std::async(std::launch::async, [&] {
            print::PrintFormatRec out;
            return print::readPrintFormat(file, 1, out);
        });
        if (read.wait_for(::tmv::test::scaled(std::chrono::seconds(20))) != std::future_status::ready) {
            ADD_FAILURE() << "hung";
            if (const int fd = ::open(file.c_str(), O_RDWR | O_NONBLOCK); fd >= 0)
                ::close(fd);
        }
        EXPECT_EQ(read.get(), print::FormatRead::Missing);
    }
}

} // namespace
} // namespace tmv::test
