// Two users of the shop on one system folder: the second plants, at every
// path of the shared tree and of the first user's own folders, a link to a
// private file, a link to a private folder, a FIFO, and a folder (or a file
// where a folder belongs). Whatever the first user's programs then do with
// that path, the private file and folder stay as they were (content and
// mode), nothing waits for ever on the FIFO, and the refusal names the path.
//
// The paths are the data paths that the start-up forms from the settings
// record (buildDataPaths); each is used through the routine the programs use
// for it (the platform's writers and readers, the databases' open, the send
// log, the backup), with the real installer for the set-up of a PC.
#include "exchange/Backup.h"
#include "tests/support/TimeFactor.h"
#include "exchange/CsvExport.h"
#include "foundation/Databases.h"
#include "foundation/SettingsFile.h"
#include "foundation/SysStartUp.h"
#include "launcher/Login.h"
#include "platform/db/Database.h"
#include "platform/records/FileOps.h"
#include "platform/records/FixedRecord.h"
#include "platform/records/Permissions.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <set>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::exchange {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// The private things of the first user that a planted link points at.
struct Victims {
    explicit Victims(const fs::path& home) : file(home / "private" / "secret.txt"), folder(home / "privdir") {
        writeFile(file, "private");
        ::chmod(file.c_str(), 0600);
        writeFile(folder / "kept.txt", "kept");
        ::chmod(folder.c_str(), 0700);
        ::chmod(file.parent_path().c_str(), 0700);
        before = state();
    }
    // Content and mode of the file, mode and entries of the folder.
    std::string state() const {
        struct stat f {}, d {};
        ::lstat(file.c_str(), &f);
        ::lstat(folder.c_str(), &d);
        std::string s = readFile(file) + "|" + std::to_string(f.st_mode) + "|" + std::to_string(d.st_mode);
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.insert(e.path().filename().string());
        for (const auto& n : names)
            s += "|" + n;
        return s;
    }
    fs::path file, folder;
    std::string before;
};

enum class Plant { LinkToFile, LinkToFolder, Fifo, WrongKind };
const char* plantName(Plant p) {
    switch (p) {
    case Plant::LinkToFile:
        return "link to a private file";
    case Plant::LinkToFolder:
        return "link to a private folder";
    case Plant::Fifo:
        return "FIFO";
    case Plant::WrongKind:
        return "folder or file of the wrong kind";
    }
    return "";
}

void plant(Plant p, const fs::path& at, bool folderPath, const Victims& v) {
    fs::remove_all(at);
    switch (p) {
    case Plant::LinkToFile:
        fs::create_symlink(v.file, at);
        break;
    case Plant::LinkToFolder:
        fs::create_directory_symlink(v.folder, at);
        break;
    case Plant::Fifo:
        ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0);
        break;
    case Plant::WrongKind:
        if (folderPath)
            writeFile(at, "a file where a folder belongs");
        else
            fs::create_directories(at);
        break;
    }
}

// Runs `use` with a time bound; a use that hangs on the FIFO is set free by
// opening the FIFO's other end, and is reported as hung. Answers the use's
// refusal text (or "hung").
std::string bounded(const std::function<std::string()>& use, const fs::path& planted) {
    auto done = std::async(std::launch::async, use);
    if (done.wait_for(::tmv::test::scaled(std::chrono::seconds(20))) == std::future_status::ready)
        return done.get();
    const int fd = ::open(planted.c_str(), O_RDWR | O_NONBLOCK);
    done.wait();
    if (fd >= 0)
        ::close(fd);
    return "hung";
}

std::string refusalOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const fs::filesystem_error& e) {
        return records::fileErrorText(e.path1(), e.code().value());
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

struct Use {
    const char* what;
    // The refusal text; "" when the use went through (which is a fault here).
    std::function<std::string(const fs::path& path)> run;
};

// What the programs do with a folder of the settings' paths.
const Use kFolderUses[] = {
    {"make the folder", [](const fs::path& d) { return refusalOf([&] { records::makeFolders(d); }); }},
    {"replace a file in it",
     [](const fs::path& d) { return refusalOf([&] { records::replaceFileAtomically(d / "PLANT.TXT", "forged"); }); }},
    {"create a file in it",
     [](const fs::path& d) {
         const int fd = records::openOrCreate(d / "PLANT.TXT", O_WRONLY | O_APPEND);
         if (fd < 0)
             return records::fileErrorText(d / "PLANT.TXT", errno);
         ::close(fd);
         return std::string();
     }},
    {"read a file in it",
     [](const fs::path& d) {
         const records::FileRead r = records::readRegularFile(d / "kept.txt");
         return r.ok() ? std::string() : records::readProblemText(d / "kept.txt", r);
     }},
};

// What the programs do with a file of the settings' paths.
const Use kFileUses[] = {
    {"read it",
     [](const fs::path& f) {
         const records::FileRead r = records::readRegularFile(f);
         return r.ok() ? std::string() : records::readProblemText(f, r);
     }},
    {"replace it", [](const fs::path& f) { return refusalOf([&] { records::replaceFileAtomically(f, "forged"); }); }},
    {"lock it",
     [](const fs::path& f) {
         records::FileLock lock(f, records::FileLock::Mode::Exclusive, false);
         return lock.locked() ? std::string() : records::lockFileDamage(f);
     }},
};

bool isFolderPath(const std::string& p) {
    return !p.empty() && p.back() == '/';
}

class PlantedPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.startUp();
        // The second user of the shop: a HOME of its own, installed on the
        // same base folder (the system folder is then the first user's).
        test::TempHome second;
        const launcher::InstallResult r = launcher::Installer(pc.programs(), second.path()).install(pc.base());
        ASSERT_EQ(r.step, launcher::InstallStep::Done) << r.message;
    }

    test::InstalledHome pc;
};

TEST_F(PlantedPathsTest, NoDataPathOfTheSettingsLeadsAWriterOrReaderElsewhere) {
    const Victims victims(pc.home());
    const foundation::SysDataPaths paths = foundation::Sys().paths;
    // Every member that names a place in the system tree or the local folder.
    const std::pair<const char*, std::string foundation::SysDataPaths::*> members[] = {
        {"DataDir", &foundation::SysDataPaths::DataDir},
        {"DmfrDir", &foundation::SysDataPaths::DmfrDir},
        {"DmdtDir", &foundation::SysDataPaths::DmdtDir},
        {"ElfrDir", &foundation::SysDataPaths::ElfrDir},
        {"EldtDir", &foundation::SysDataPaths::EldtDir},
        {"ElhbDir", &foundation::SysDataPaths::ElhbDir},
        {"TmplDir", &foundation::SysDataPaths::TmplDir},
        {"ElogDir", &foundation::SysDataPaths::ElogDir},
        {"PrintFormatFile", &foundation::SysDataPaths::PrintFormatFile},
        {"DeviceKindFile", &foundation::SysDataPaths::DeviceKindFile},
        {"MasterDbPath", &foundation::SysDataPaths::MasterDbPath},
        {"WorkDbPath", &foundation::SysDataPaths::WorkDbPath},
        {"LoginIdPath", &foundation::SysDataPaths::LoginIdPath},
        {"PostcardImagePath", &foundation::SysDataPaths::PostcardImagePath},
        {"SendScheduleFile", &foundation::SysDataPaths::SendScheduleFile},
        {"ZipDir", &foundation::SysDataPaths::ZipDir},
    };
    for (const auto& [name, member] : members) {
        const std::string text = paths.*member;
        ASSERT_FALSE(text.empty()) << name;
        const bool folder = isFolderPath(text);
        const fs::path at = folder ? text.substr(0, text.size() - 1) : text;
        const fs::path saved = at.string() + ".saved";
        std::error_code ec;
        fs::rename(at, saved, ec); // the real one is put back after the row
        for (const Plant p : {Plant::LinkToFile, Plant::LinkToFolder, Plant::Fifo, Plant::WrongKind}) {
            for (const Use& use : folder ? std::span<const Use>(kFolderUses) : std::span<const Use>(kFileUses)) {
                plant(p, at, folder, victims);
                const std::string refusal = bounded([&] { return use.run(at); }, at);
                const std::string row = std::string(name) + " (" + at.string() + "), " + plantName(p) + ", " + use.what;
                EXPECT_NE(refusal, "hung") << row;
                EXPECT_NE(refusal, "") << row << ": went through";
                EXPECT_NE(refusal.find(at.string()), std::string::npos) << row << ": " << refusal;
                EXPECT_EQ(victims.state(), victims.before) << row;
            }
            if (!folder && at.extension() == ".MDB" && p != Plant::WrongKind) {
                // The databases: never opened through a link or on a FIFO.
                const std::string refusal = bounded(
                    [&] {
                        try {
                            db::Database::open(at).exec("CREATE TABLE forged(x)");
                        } catch (const db::DbError& e) {
                            return std::string(e.what()) + " " + e.detail();
                        }
                        return std::string();
                    },
                    at);
                EXPECT_NE(refusal, "") << name << " " << plantName(p);
                EXPECT_NE(refusal, "hung") << name << " " << plantName(p);
                EXPECT_EQ(victims.state(), victims.before) << name << " " << plantName(p);
            }
        }
        fs::remove_all(at);
        fs::rename(saved, at, ec);
    }
}

// The installer of another PC or user finds a shared folder replaced by a
// link to the first user's private folder, or the master replaced by a link
// to a database of that user: it stops naming the place, and changes neither.
TEST_F(PlantedPathsTest, TheInstallerNeverModesOrWritesThroughAPlantedLink) {
    const Victims victims(pc.home());
    const fs::path own = pc.home() / "own.sqlite";
    {
        db::Database mine = db::Database::open(own, db::Database::Mode::ReadWriteCreate);
        mine.exec("CREATE TABLE notes(text)");
    }
    ::chmod(own.c_str(), 0600);
    const std::string ownBefore = readFile(own);

    const fs::path dmfr = pc.system() / "DMFR";
    const fs::path master = pc.system() / "DATA" / "TMV_MST.MDB";
    struct Row {
        fs::path at;
        fs::path target;
        bool folder;
    };
    for (const Row& row : {Row{dmfr, victims.folder, true}, Row{master, own, false}}) {
        const fs::path saved = row.at.string() + ".saved";
        fs::rename(row.at, saved);
        if (row.folder)
            fs::create_directory_symlink(row.target, row.at);
        else
            fs::create_symlink(row.target, row.at);
        test::TempHome third;
        const launcher::InstallResult r = launcher::Installer(pc.programs(), third.path()).install(pc.base());
        EXPECT_EQ(r.step, launcher::InstallStep::SystemFailed) << row.at;
        EXPECT_NE(r.message.find(row.at.string()), std::string::npos) << r.message;
        fs::remove(row.at);
        fs::rename(saved, row.at);
    }
    EXPECT_EQ(victims.state(), victims.before);
    EXPECT_EQ(readFile(own), ownBefore);
    struct stat st {};
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A database of someone else under the master's name is not the suite's:
    // no schema is written into it.
    fs::rename(master, master.string() + ".saved");
    fs::copy_file(own, master);
    const std::string foreign = readFile(master);
    test::TempHome fourth;
    const launcher::InstallResult r = launcher::Installer(pc.programs(), fourth.path()).install(pc.base());
    EXPECT_EQ(r.step, launcher::InstallStep::SystemFailed);
    EXPECT_NE(r.message.find(master.string()), std::string::npos) << r.message;
    EXPECT_EQ(readFile(master), foreign);
}

// The backup takes regular files and folders only: a link planted in the tree
// (to a private file, to a folder) or a FIFO is refused by name, and no
// archive is left; a backup folder that is a link or a file is refused
// without moding or writing into what it points at.
TEST_F(PlantedPathsTest, TheBackupRefusesEverythingButFilesAndFoldersByName) {
    const Victims victims(pc.home());
    const fs::path drive = pc.home() / "drive";
    fs::create_directories(drive);
    for (const Plant p : {Plant::LinkToFile, Plant::LinkToFolder, Plant::Fifo}) {
        const fs::path at = pc.system() / "ELHB" / "leak.TXT";
        plant(p, at, false, victims);
        const BackupOutcome out = makeBackup(pc.system(), drive, "", "20240102030405");
        EXPECT_FALSE(out.ok) << plantName(p);
        EXPECT_NE(out.message.find(at.string()), std::string::npos) << out.message;
        fs::remove(at);
        std::error_code ec;
        EXPECT_TRUE(fs::is_empty(backupFolder(drive), ec)) << plantName(p);
    }
    for (const Plant p : {Plant::LinkToFile, Plant::LinkToFolder}) {
        const fs::path at = drive / "TMV_BACKUP";
        fs::remove_all(at);
        plant(p, at, true, victims);
        const BackupOutcome out = makeBackup(pc.system(), drive, "", "20240102030406");
        EXPECT_FALSE(out.ok) << plantName(p);
        EXPECT_NE(out.message.find(at.string()), std::string::npos) << out.message;
        fs::remove(at);
    }
    EXPECT_EQ(victims.state(), victims.before);
    const BackupOutcome good = makeBackup(pc.system(), drive, "", "20240102030407");
    EXPECT_TRUE(good.ok) << good.message;
}

// A FIFO at the export file's name: the export neither waits on it nor hands
// the customer data to its reader; the refusal names the file.
TEST_F(PlantedPathsTest, TheCsvExportRefusesAFifoAtItsFileName) {
    const fs::path file = pc.home() / "Documents" / "out.csv";
    fs::create_directories(file.parent_path());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // A reader waits on the FIFO: the old open went through to it.
    const int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string refusal = bounded(
        [&] {
            CsvOutput out;
            return out.open(file);
        },
        file);
    ::close(reader);
    EXPECT_NE(refusal, "hung");
    EXPECT_NE(refusal.find(file.string()), std::string::npos) << refusal;
}

// The locks: one that is a link or a folder is told as damaged by name (not
// as a restore in progress); a restore refused while the master is in use
// names the PC and user that hold it.
TEST_F(PlantedPathsTest, DamagedLocksAreNamedAndTheRestoreNamesWhoHoldsTheMaster) {
    const Victims victims(pc.home());
    const fs::path master = pc.system() / "DATA" / "TMV_MST.MDB";
    const fs::path lock = foundation::MasterDbLock::lockFileFor(master);
    for (const Plant p : {Plant::LinkToFile, Plant::LinkToFolder, Plant::Fifo, Plant::WrongKind}) {
        plant(p, lock, false, victims);
        EXPECT_FALSE(bounded([&] { return std::string(foundation::MasterDbLock::shared(master, std::chrono::milliseconds(50)) ? "" : "refused"); }, lock).empty())
            << plantName(p);
        const std::string text = foundation::masterLockFailureText(master);
        EXPECT_NE(text.find(lock.string()), std::string::npos) << plantName(p) << ": " << text;
        EXPECT_EQ(text.find("復元"), std::string::npos) << plantName(p) << ": " << text;
        fs::remove_all(lock);
    }
    EXPECT_EQ(victims.state(), victims.before);

    // A program of this user holds the master: the refusal names this PC and user.
    const BackupOutcome b = makeBackup(pc.system(), pc.home(), "", "20240102030405");
    ASSERT_TRUE(b.ok) << b.message;
    auto held = foundation::MasterDbLock::shared(master);
    ASSERT_TRUE(held);
    records::FixedRecord rec(foundation::SysSettingsRec::kRecordLength);
    ASSERT_TRUE(records::readRecord(pc.system() / "INI" / "F0SysCmTMV.QXS", 1, rec));
    const RestoreOutcome out = restoreArchive(
        {pc.system(), pc.local() / "TMV_TRN.MDB", b.archive, pc.system() / "INI" / "F0SysCmTMV.QXS", rec.bytes()});
    EXPECT_EQ(out.status, RestoreStatus::Refused);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_NE(out.message.find(std::string("ＰＣ「") + host + "」"), std::string::npos) << out.message;
    EXPECT_NE(out.message.find("ユーザー「"), std::string::npos) << out.message;
    held.reset();
    // Given back, the holder's record goes with it.
    EXPECT_TRUE(foundation::lockHolders(master).empty());
}

// A restore keeps what the archive does not hold of the live tree: links,
// FIFOs and links to folders that someone planted there are carried as they
// are. Neither the carrying nor the moding of the new tree goes through them
// or waits on them, and what they point at keeps its content and mode.
TEST_F(PlantedPathsTest, ARestoreCarriesPlantedLinksAndFifosWithoutGoingThroughThem) {
    const Victims victims(pc.home());
    const BackupOutcome b = makeBackup(pc.system(), pc.home(), "", "20240102030405");
    ASSERT_TRUE(b.ok) << b.message;
    const fs::path kept = pc.system() / "KEEP";
    fs::create_directories(kept);
    plant(Plant::LinkToFile, kept / "file.lnk", false, victims);
    plant(Plant::LinkToFolder, kept / "folder.lnk", true, victims);
    plant(Plant::Fifo, kept / "pipe", false, victims);
    writeFile(kept / "deep" / "note.txt", "note");
    records::FixedRecord rec(foundation::SysSettingsRec::kRecordLength);
    ASSERT_TRUE(records::readRecord(pc.system() / "INI" / "F0SysCmTMV.QXS", 1, rec));
    const std::string outcome = bounded(
        [&] {
            const RestoreOutcome out = restoreArchive({pc.system(), pc.local() / "TMV_TRN.MDB", b.archive,
                                                       pc.system() / "INI" / "F0SysCmTMV.QXS", rec.bytes()});
            return out.status == RestoreStatus::Done ? std::string() : out.message;
        },
        kept / "pipe");
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(victims.state(), victims.before);
    EXPECT_EQ(fs::read_symlink(kept / "file.lnk"), victims.file);
    EXPECT_EQ(fs::read_symlink(kept / "folder.lnk"), victims.folder);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(kept / "pipe")));
    EXPECT_EQ(readFile(kept / "deep" / "note.txt"), "note");
    struct stat st {};
    ASSERT_EQ(::stat((kept / "deep").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02770u);
}

// The user list at login: a damaged file is named, never taken for an
// unknown ID or a missing file.
TEST_F(PlantedPathsTest, ALoginNamesADamagedUserList) {
    const Victims victims(pc.home());
    const fs::path file = pc.system() / "DATA" / "S1PASID.DAT";
    struct Damage {
        const char* what;
        std::function<void()> make;
    };
    const Damage damages[] = {
        {"garbage", [&] { writeFile(file, std::string("\x01\x02\xFF\xFE\x00\x10", 6)); }},
        {"not CP932", [&] { writeFile(file, "2,kanri,\x81\x20pass,\r\n"); }},
        {"folder", [&] { fs::create_directories(file); }},
        {"empty", [&] { writeFile(file, ""); }},
        {"link", [&] { fs::create_symlink(victims.file, file); }},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0); }},
    };
    for (const Damage& d : damages) {
        fs::remove_all(file);
        d.make();
        const std::string answer =
            bounded([&] { return launcher::checkLogin("kanri", "pass", file, "").answer; }, file);
        EXPECT_NE(answer.find(file.string()), std::string::npos) << d.what << ": " << answer;
    }
    EXPECT_EQ(victims.state(), victims.before);
}

} // namespace
} // namespace tmv::exchange
