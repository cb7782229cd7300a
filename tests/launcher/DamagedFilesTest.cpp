// The shared list files and the sender's state files when something else
// stands in their place: a folder, a link to another file, bytes that are no
// CP932 text, a file cut inside a character. The real programs that read them
// say so by the file's name and go on (or end) in order; none aborts, and
// none reads or writes through the link.
#include "foundation/HandOver.h"
#include "platform/codec/Cp932.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace tmv::test {
namespace {

struct Damage {
    const char* what;
    std::function<void(const fs::path& file, const fs::path& elsewhere)> make;
};

const Damage kDamages[] = {
    {"folder", [](const fs::path& f, const fs::path&) { fs::create_directories(f); }},
    {"link", [](const fs::path& f, const fs::path& elsewhere) { fs::create_symlink(elsewhere, f); }},
    {"garbage bytes", [](const fs::path& f, const fs::path&) { writeFile(f, std::string("\xA0\xFF\x80\x00\x01", 5)); }},
    {"truncated", [](const fs::path& f, const fs::path&) { writeFile(f, codec::toCp932("1,ａｂ").substr(0, 5)); }},
    {"FIFO", [](const fs::path& f, const fs::path&) { ASSERT_EQ(::mkfifo(f.c_str(), 0666), 0); }},
};

bool mentions(const std::vector<std::string>& messages, const fs::path& file) {
    for (const std::string& m : messages)
        if (m.find(file.string()) != std::string::npos)
            return true;
    return false;
}

class DamagedFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.writeLogin("kanri", "2");
        writeFile(pc.local() / "MENU.DAT", "TMVM910\r\n");
        // What a planted link points at: another user's private file.
        writeFile(elsewhere, codec::toCp932("2,other,secret,\r\n"));
    }

    InstalledHome pc;
    fs::path elsewhere = pc.home() / "private.txt";
};

// The user, label-sheet and classification maintenance programs show their
// list screen with a message naming the file, and stay usable.
TEST_F(DamagedFilesTest, TheMaintenanceProgramsNameADamagedListFileAndStayUp) {
    const std::pair<const char*, const char*> programs[] = {
        {"TMVS100", "S1PASID.DAT"}, {"TMVS900", "S2TACKS.DAT"}, {"TMVS200", "S3BUNRU.DAT"}};
    for (const auto& [code, name] : programs)
        pc.addProgram(code);
    for (const auto& [code, name] : programs) {
        const fs::path file = pc.system() / "DATA" / name;
        for (const Damage& d : kDamages) {
            fs::remove_all(file);
            fs::remove(pc.messagesFile());
            d.make(file, elsewhere);
            const int pid = startDetached(pc.programs() / code, {});
            ASSERT_GT(pid, 0);
            const bool told = waitFor([&] { return mentions(pc.messages(), file); });
            std::this_thread::sleep_for(scaled(std::chrono::milliseconds(300)));
            const bool up = running(pid);
            endProgram(pid);
            EXPECT_TRUE(told) << code << " " << d.what << ": " << ::testing::PrintToString(pc.messages());
            EXPECT_TRUE(up) << code << " " << d.what << " ended";
        }
        fs::remove_all(file);
    }
    EXPECT_EQ(readFile(elsewhere), codec::toCp932("2,other,secret,\r\n"));
}

// The scheduler closing a send that ended in a line error cannot count the
// retry: it says which file and ends, no abort.
TEST_F(DamagedFilesTest, TheSchedulerNamesAStateFileItCannotWriteAndEnds) {
    pc.addProgram("TMVL040");
    std::string status = "LER";
    status.resize(128, ' ');
    writeFile(pc.local() / "TMVJDS2.PRM", status);
    const fs::path file = pc.local() / "TMVJDS3.PRM";
    fs::create_directories(file);
    const int code = runAndWait(pc.programs() / "TMVL040", {}, std::chrono::seconds(30));
    EXPECT_TRUE(code >= 0 && code < 128) << "status " << code;
    EXPECT_TRUE(mentions(pc.messages(), file)) << ::testing::PrintToString(pc.messages());
}

// The settings file of the system folder: a program refuses to start with a
// message naming it, never reading or writing through a link, never waiting
// on a FIFO (every program would hang at its start, without a window).
TEST_F(DamagedFilesTest, AProgramRefusesASettingsFileThatIsNoFile) {
    pc.addProgram("TMVS100");
    const fs::path file = pc.system() / "INI" / "F0SysCmTMV.QXS";
    const fs::path copy = pc.home() / "settings-copy";
    fs::copy_file(file, copy);
    const std::string original = readFile(copy);
    for (const Damage& d : kDamages) {
        if (std::string(d.what) != "folder" && std::string(d.what) != "link" && std::string(d.what) != "FIFO")
            continue;
        fs::remove_all(file);
        fs::remove(pc.messagesFile());
        d.make(file, copy);
        const int status = runAndWait(pc.programs() / "TMVS100", {});
        EXPECT_TRUE(status >= 0 && status < 128) << d.what << ": status " << status;
        EXPECT_TRUE(mentions(pc.messages(), file)) << d.what << ": " << ::testing::PrintToString(pc.messages());
    }
    EXPECT_EQ(readFile(copy), original);
}

// The tray sender cannot mark its run: it says which file, and ends in order
// (no abort), leaving the link and its target as they were.
TEST_F(DamagedFilesTest, TheTraySenderNamesAStateFileItCannotWriteAndEndsInOrder) {
    pc.addProgram("TMVL200");
    pc.addStandIn("TMVL020");
    foundation::HandOverRec job; // an interactive send of mail 00007
    job.slot[4] = "00007";
    job.slot[18] = "1";
    job.slot[19] = "1";
    job.slot[21] = "0001";
    job.slot[23] = "0";
    foundation::writeHandOverFile(pc.local() / "Fctykn1.SYS", job.slot);
    const fs::path file = pc.local() / "TMVJDSN.PRM";
    for (const Damage& d : kDamages) {
        if (std::string(d.what) != "folder" && std::string(d.what) != "link")
            continue; // damaged contents are simply written over
        fs::remove_all(file);
        fs::remove(pc.messagesFile());
        d.make(file, elsewhere);
        const int status = runAndWait(pc.programs() / "TMVL200", {});
        EXPECT_TRUE(status >= 0 && status < 128) << d.what << ": status " << status;
        EXPECT_TRUE(mentions(pc.messages(), file)) << d.what << ": " << ::testing::PrintToString(pc.messages());
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
    EXPECT_EQ(readFile(elsewhere), codec::toCp932("2,other,secret,\r\n"));
}

} // namespace
} // namespace tmv::test
