// Whether a book is open in an office program: the lock files read and
// judged against the office processes of this host (stand-in office processes
// are real processes named like the office program's), the run check with its
// three choices, and whether anything on the desktop can show a finished book.
// With TMV_SHOT_DIR set, the run-check dialog is saved there as a PNG.
#include "excel/framework/BookLock.h"
#include "excel/framework/BookViewer.h"
#include "excel/framework/RunCheck.h"
#include "excel/framework/XlsCommon.h"
#include "platform/xlsx/OfficeConvert.h"
#include "platform/xlsx/OwnedTemps.h"
#include "tests/excel/framework/OfficeFixture.h"
#include "tests/support/TempHome.h"
#include "tests/support/TextFits.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <unistd.h>

namespace tmv::test {
namespace {

using namespace tmv::excel;
namespace fs = std::filesystem;

// A lock line holds five comma-separated fields closed by a semicolon; the user, the host and the
// profile are taken from the second, third and fifth. A backslash makes the next character
// literal, so a comma or semicolon inside a field does not end it.
TEST(BookLock, TheLockLineIsReadWithItsEscapes) {
    auto lock = parseOfficeLock(",taro,shop-pc,17.12.2026 12:28,file:///home/taro/.config/libreoffice/4;");
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->user, "taro");
    EXPECT_EQ(lock->host, "shop-pc");
    EXPECT_EQ(lock->profile, "file:///home/taro/.config/libreoffice/4");
    // After the C++ escapes the second field reads ta\,ro and gives "ta,ro"; the doubled backslash
    // in the profile gives a single one.
    auto escaped = parseOfficeLock("山田 太郎,ta\\,ro,pc\\;1,t,file:///p\\\\q;");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->user, "ta,ro");
    EXPECT_EQ(escaped->host, "pc;1");
    EXPECT_EQ(escaped->profile, "file:///p\\q");
    // Each of these must give no result at all rather than a half-filled lock: ",a,b,c;" has four
    // fields instead of five, and ",a,b,c,d" has five but lacks the closing semicolon.
    for (const char* bad : {"", "x", ",a,b,c;", ",a,b,c,d"}) EXPECT_FALSE(parseOfficeLock(bad)) << bad;
}

// Only a lock that names this host can be proved stale, by the lack of a matching office process.
// A lock of another host or one that cannot be parsed counts as live, because the process list
// says nothing about it.
TEST(BookLock, ALockOfThisHostWithoutItsProcessIsStaleAndRemoved) {
    TempHome home;
    const fs::path book = home / "本.xlsx";
    const fs::path lock = home / ".~lock.本.xlsx#";
    // Its profile matches none of the locks below, so an office process that merely exists must
    // not keep a lock alive.
    OfficeProcess other{4242, ::getuid(), "file:///somewhere/else"};
    // An empty profile stands for an office process started without naming one. It can only be
    // tied to a lock through the user, which is why two cases below differ in the user name alone.
    OfficeProcess defaultProfile{4243, ::getuid(), ""};
    struct Case {
        const char* what;
        std::string content;
        std::vector<OfficeProcess> processes;
        LockState state;
    } cases[] = {
        {"this host, nobody", lockLine("shop-pc", "file:///p/prof"), {other}, LockState::Stale},
        {"this host, full name", lockLine("SHOP-PC.example.jp", "file:///p/prof"), {}, LockState::Stale},
        {"this host, its profile runs", lockLine("shop-pc", "file:///p/prof/"), {other, {77, ::getuid(), "file:///p/prof"}}, LockState::Live},
        {"this host, a default profile of the user", lockLine("shop-pc", "file:///p/prof", myName()), {defaultProfile}, LockState::Live},
        {"this host, a default profile of another user", lockLine("shop-pc", "file:///p/prof", "hanako"), {defaultProfile}, LockState::Stale},
        {"another host", lockLine("register-2", "file:///p/prof"), {}, LockState::Live},
        {"unreadable", "garbage", {}, LockState::Live},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The lock is written anew for each case, since a stale verdict deletes the file as part
        // of the check.
        writeFile(lock, c.content);
        BookLockCheck check = checkBookLock(book, c.processes, "shop-pc");
        EXPECT_EQ(check.state, c.state);
        // Judging and removing go together: the file is gone after Stale and must still be there
        // after Live.
        EXPECT_EQ(fs::exists(lock), c.state != LockState::Stale);
        // Removing a file that is already gone is no error, so this line serves the stale cases
        // too.
        fs::remove(lock);
    }
    // The second kind of lock is a file beside the book with the prefix "~$". It carries no host,
    // so even an empty process list cannot make it stale.
    writeFile(home / "~$本.xlsx", "owner");
    EXPECT_EQ(checkBookLock(book, {}, "shop-pc").state, LockState::Live) << "the owner file names no host";
    fs::remove(home / "~$本.xlsx");
    EXPECT_EQ(checkBookLock(book, {}, "shop-pc").state, LockState::None);
}

// The road of the fault: the display-less office program was handed a book,
// left its lock and ended. The book is free again for every tool.
TEST(BookLock, AStaleLockOfAnEndedOfficeProgramFreesTheBook) {
    TempHome home;
    const fs::path book = home / "顧客.xlsx";
    writeFile(book, "book");
    // The lock carries the real host name, because SP_XlsIsRunning takes no host or process list
    // and looks at this machine itself. No process uses the profile gone-profile, so the lock is
    // stale.
    writeFile(home / ".~lock.顧客.xlsx#", lockLine(hostName(), "file://" + (home / "gone-profile").string()));
    EXPECT_EQ(SP_XlsIsRunning(book), 0);
    EXPECT_FALSE(fs::exists(home / ".~lock.顧客.xlsx#"));
    EXPECT_TRUE(fs::exists(book));
}

TEST(BookLock, ALiveOfficeProcessHoldsItsBookUntilItEnds) {
    TempHome home;
    const fs::path book = home / "顧客.xlsx";
    const std::string profile = "file://" + (home / "office-profile").string();
    writeFile(home / ".~lock.顧客.xlsx#", lockLine(hostName(), profile));
    {
        FakeOffice office(home / "office", profile);
        // The process must be visible in the list before the lock is judged; otherwise the check
        // would find it stale and delete it, and the later steps would test nothing.
        ASSERT_TRUE(office.listed());
        BookLockCheck check = checkBookLock(book);
        EXPECT_EQ(check.state, LockState::Live);
        ASSERT_EQ(check.holders.size(), 1u);
        EXPECT_EQ(check.holders[0].pid, office.pid());
        EXPECT_FALSE(check.ownConverter()) << "a profile of the user's own";
        // A refusal is reported as false, and the process has to survive it. The profile alone
        // tells the user's program from the suite's converter.
        EXPECT_FALSE(endOwnConverters(check, 200));
        EXPECT_TRUE(office.alive()) << "the user's office program is never ended";
        EXPECT_EQ(SP_XlsIsRunning(book), 1);
    }
    EXPECT_EQ(SP_XlsIsRunning(book), 0);
}

// An office program started without a profile holds the locks of its default
// profile (found from its own environment, the lock's URL escaped or not) and
// no other; once it has ended, even unreaped, it holds none.
TEST(BookLock, AnOfficeProgramOfTheDefaultProfileHoldsOnlyItsOwnLocks) {
    TempHome home;
    const fs::path book = home / "顧客.xlsx";
    const fs::path lock = home / ".~lock.顧客.xlsx#";
    const std::string own = "file://" + (home / ".config" / "libreoffice" / "4").string();
    std::string escaped = own;
    // "%34" is the URL escape of the digit 4, and a slash is added at the end. The text therefore
    // differs from the process's own profile while naming the same folder, and the comparison has
    // to see through both.
    escaped.replace(escaped.rfind("/4"), 2, "/%34/");
    FakeOffice office(home / "office", "");
    ASSERT_TRUE(office.listed());
    const struct {
        std::string profile;
        // All three locks carry the same user, so only the profile can separate them: the third
        // names a folder the running program does not use and is stale although the user matches.
        LockState state;
    } cases[] = {{own, LockState::Live}, {escaped, LockState::Live}, {"file://" + (home / "gone-profile").string(), LockState::Stale}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        writeFile(lock, lockLine(hostName(), c.profile, myName()));
        EXPECT_EQ(checkBookLock(book).state, c.state);
    }
    // The last case was stale and its check deleted the lock, so it is written again before the
    // process ends.
    writeFile(lock, lockLine(hostName(), own, myName()));
    // An ended process that its parent has not yet reaped still has an entry in the process table.
    // Counting it would keep the book locked by a program that can no longer release it.
    office.endUnreaped();
    EXPECT_FALSE(office.listed()) << "an ended process is no office program";
    EXPECT_EQ(checkBookLock(book).state, LockState::Stale);
    EXPECT_FALSE(fs::exists(lock));
}

// The converter is recognised by where its profile lies: directly in the temporary folder, in a
// folder "tmv-office.", owner mark, dot, suffix, with "profile" as the last part. Only a holder of
// that form may be ended, so a looser match could close a user's program.
TEST(BookLock, OnlyTheSuitesOwnConverterIsEnded) {
    TempHome home;
    const fs::path tmp = home / "tmp";
    fs::create_directories(tmp);
    // The temporary folder has to be redirected before the first profile is judged, as the
    // profiles below are built under it.
    setenv("TMPDIR", tmp.c_str(), 1);
    const std::string folder = "tmv-office." + xlsx::ownerMark() + ".Ab3dE9";
    const std::string ours = "file://" + (tmp / folder / "profile").string();
    EXPECT_TRUE(xlsx::isOwnConverterProfile(ours));
    // Each entry breaks one part of the rule: the last folder's name, the depth below the
    // temporary folder, the folder's prefix, then a user's ordinary profile and no profile at all.
    const std::string others[] = {"file://" + (tmp / folder / "x").string(),
                                  "file://" + (tmp / "elsewhere" / folder / "profile").string(),
                                  "file://" + (tmp / "tmv-tool.x.Ab3dE9" / "profile").string(),
                                  "file:///home/taro/.config/libreoffice/4", std::string()};
    for (const std::string& other : others)
        EXPECT_FALSE(xlsx::isOwnConverterProfile(other)) << other;

    const fs::path book = home / "集計.xlsx";
    writeFile(home / ".~lock.集計.xlsx#", lockLine(hostName(), ours));
    FakeOffice converter(home / "conv", ours);
    BookLockCheck check = checkBookLock(book);
    ASSERT_EQ(check.state, LockState::Live);
    EXPECT_TRUE(check.ownConverter());
    EXPECT_TRUE(endOwnConverters(check, 5000));
    EXPECT_FALSE(converter.alive());
    // Ending the converter leaves its lock file behind; the next check finds no holder for it,
    // calls it stale and clears it.
    EXPECT_EQ(checkBookLock(book).state, LockState::Stale);
    unsetenv("TMPDIR");
}

// ---- the run check -----------------------------------------------------------------

struct Script {
    std::vector<RunChoice> choices;
    std::vector<LockState> states; // what each look at the lock finds; the last one stays
    bool ours = false;             // the holder is the suite's converter
    bool ends = true;              // ending it works
    std::vector<std::string> messages;
    // The first counter is also the index of the next choice. The second counts attempts, so an
    // attempt that fails is included.
    int asked = 0, ended = 0;
    std::size_t looks = 0;

    RunCheckHooks hooks() {
        RunCheckHooks h;
        h.choose = [this](const fs::path&) {
            // Once the list is used up the answer is Stop, which is not counted. A check that asks
            // too often thus comes to an end instead of looping, and shows up through its return
            // code.
            return asked < static_cast<int>(choices.size()) ? choices[asked++] : RunChoice::Stop;
        };
        h.message = [this](const std::string& m) { messages.push_back(m); };
        h.check = [this](const fs::path&) {
            BookLockCheck c;
            // With {Live, None} the first look finds Live and every later one None; with {Live} it
            // stays Live. The list must hold at least one state, because the size minus one would
            // wrap round for an empty list.
            c.state = states[std::min(looks++, states.size() - 1)];
            c.lock.parsed = true;
            c.lock.host = "register-2";
            // A live lock needs a holder for the check to judge. Its profile has either the form
            // of the suite's own converter or that of some user's program, which decides whether
            // automatic ending is allowed.
            if (c.state == LockState::Live)
                c.holders.push_back({1, ::getuid(), ours ? "file://" + (fs::temp_directory_path() / ("tmv-office." + xlsx::ownerMark() + ".abcdef") / "profile").string() : "file:///u"});
            return c;
        };
        h.endConverter = [this](const BookLockCheck&) {
            ++ended;
            // A successful ending replaces the whole list, so the next look is clamped to index 0
            // and finds no lock, however many looks came before.
            if (ends) states = {LockState::None};
            return ends;
        };
        return h;
    }
};

Script makeLockScript(std::vector<RunChoice> choices, std::vector<LockState> states, bool ours = false,
                      bool ends = true) {
    Script s;
    s.choices = std::move(choices);
    s.states = std::move(states);
    s.ours = ours;
    s.ends = ends;
    return s;
}

// The codes are 0 for a book that is free or only had a stale lock, 1 for stop, 2 for closed by
// the user, 3 for freed by automatic ending and 4 for a converter that would not end. "Closed" is
// checked, not believed: if the lock is still live, a message follows and the dialog comes again.
// In "closed meanwhile" the second look finds no lock, so the answer is 3 without an attempt to
// end anything.
TEST(RunCheck, TheThreeChoices) {
    using C = RunChoice;
    using S = LockState;
    struct Case {
        const char* what;
        Script script;
        std::int16_t code;
        std::vector<std::string> messages;
        int asked, ended;
    } cases[] = {
        {"not open: no dialog", makeLockScript({}, {S::None}), 0, {}, 0, 0},
        {"stale: no dialog", makeLockScript({}, {S::Stale}), 0, {}, 0, 0},
        {"stop", makeLockScript({C::Stop}, {S::Live}), 1, {}, 1, 0},
        {"closed it", makeLockScript({C::Closed}, {S::Live, S::None}), 2, {}, 1, 0},
        {"still open, then stop", makeLockScript({C::Closed, C::Stop}, {S::Live}), 1, {"Excel はまだ起動しています"}, 2, 0},
        {"own converter ended", makeLockScript({C::AutoQuit}, {S::Live}, true), 3, {}, 1, 1},
        {"own converter will not end", makeLockScript({C::AutoQuit}, {S::Live}, true, false), 4, {"EXCELが終了できません"}, 1, 1},
        {"closed meanwhile", makeLockScript({C::AutoQuit}, {S::Live, S::None}), 3, {}, 1, 0},
    };
    // The cases are taken by non-const reference because the hooks change the script's counters
    // and messages in place; a copy would leave the compared values untouched.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SP_XlsRunCheck("/b/本.xlsx", c.script.hooks()), c.code);
        EXPECT_EQ(c.script.messages, c.messages);
        EXPECT_EQ(c.script.asked, c.asked);
        EXPECT_EQ(c.script.ended, c.ended);
    }
}

TEST(RunCheck, AutoQuitNeverClosesTheUsersOwnOfficeProgram) {
    // The three looks are the one before the dialog, the one after AutoQuit, which still finds a
    // user's program, and the one after Closed. The refusal therefore leads back to the dialog
    // instead of ending the check.
    Script s = makeLockScript({RunChoice::AutoQuit, RunChoice::Closed}, {LockState::Live, LockState::Live, LockState::None});
    EXPECT_EQ(SP_XlsRunCheck("/b/本.xlsx", s.hooks()), 2);
    EXPECT_EQ(s.ended, 0);
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_NE(s.messages[0].find("自動では終了できません"), std::string::npos) << s.messages[0];
    EXPECT_NE(s.messages[0].find("/b/本.xlsx"), std::string::npos);
    EXPECT_NE(s.messages[0].find("register-2"), std::string::npos) << "names the PC that has it";
}

TEST(RunCheck, TheDialogOffersTheThreeWaysAndFits) {
    TempHome home;
    Frm_excel2jyu dialog;
    EXPECT_EQ(dialog.windowTitle(), "ＥＸＣＥＬ２重起動");
    EXPECT_TRUE(dialog.optAutoQuit->isChecked());
    EXPECT_EQ(dialog.choice(), RunChoice::AutoQuit);
    // A long book name is used on purpose, so that the fit check covers more than a short path.
    dialog.setBook((home / "顧客リスト_ポイント顧客内容_2026年12月分.xlsx").string());
    dialog.show();
    // The pending events are handled first so that the layout is in place before the text is
    // measured and the picture taken.
    QApplication::processEvents();
    EXPECT_TRUE(textFitProblems(&dialog).isEmpty()) << textFitProblems(&dialog).join("\n").toStdString();
    if (const char* dir = std::getenv("TMV_SHOT_DIR")) dialog.grab().save(QString(dir) + "/Frm_excel2jyu.png");
    dialog.optZokkou->setChecked(true);
    EXPECT_EQ(dialog.choice(), RunChoice::Closed);
    dialog.hide();

    // the real dialog of the check, answered by a click: stop, with a live lock
    const fs::path book = home / "顧客.xlsx";
    const std::string profile = "file://" + (home / "office-profile").string();
    writeFile(home / ".~lock.顧客.xlsx#", lockLine(hostName(), profile));
    FakeOffice office(home / "office", profile);
    bool shown = false;
    // The timer is set before the check starts, because SP_XlsRunCheck does not return while its
    // modal dialog is open; the click comes from within the dialog's own event loop.
    QTimer::singleShot(100, [&] {
        auto* modal = qobject_cast<Frm_excel2jyu*>(QApplication::activeModalWidget());
        ASSERT_TRUE(modal);
        shown = modal->lblBook->text().toStdString() == book.string();
        modal->optTyudan->setChecked(true);
        modal->cmdF12->click();
    });
    RunCheckHooks h = runCheckDialogHooks();
    unsetenv("TMV_TEST_RUNCHECK");
    EXPECT_EQ(SP_XlsRunCheck(book, h), 1);
    EXPECT_TRUE(shown);
    // Stopping only gives up the caller's work; the program that holds the book keeps running.
    EXPECT_TRUE(office.alive());
}

// ---- can anything here show a book? ------------------------------------------------

TEST(BookViewer, OnlyADesktopProgramThatCanShowTheBookCounts) {
    TempHome home;
    const fs::path apps = home / "apps";
    const fs::path office = home / "office" / "program" / "soffice";
    const fs::path viewer = home / "viewer" / "sheetview";
    // Both programs are real executable files, since an entry whose program is not there must not
    // count, as gone.desktop shows below.
    for (const fs::path& p : {office, viewer}) {
        writeFile(p, "#!/bin/sh\n");
        fs::permissions(p, fs::perms::owner_all);
    }
    auto desktop = [&](const std::string& name, const std::string& exec, const std::string& mime, bool hidden = false) {
        writeFile(apps / name, "[Desktop Entry]\nType=Application\nName=x\nExec=" + exec + " %U\nMimeType=" + mime +
                                   ";\n" + (hidden ? "Hidden=true\n" : ""));
    };
    const std::string xlsx = bookMimeType("/b/本.xlsx");
    EXPECT_EQ(xlsx, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    ViewerEnv env;
    env.display = true;
    // A folder that does not exist is part of the list and must simply add nothing.
    env.appDirs = {apps, home / "missing"};
    env.office = office;
    env.officeHasDisplay = false;
    EXPECT_FALSE(canShowBook(env, xlsx)) << "no program, display-less office";
    // This entry has the right type and an installed program, but it leads to the office program
    // that has no display, so it must not count as a viewer.
    desktop("conv.desktop", office.string(), xlsx);
    EXPECT_FALSE(canShowBook(env, xlsx)) << "the converter is no viewer";
    // Each of these three entries fails for one reason only, and together they must still not add
    // up to a viewer.
    desktop("hidden.desktop", viewer.string(), xlsx, true);
    desktop("other.desktop", viewer.string(), "text/plain");
    desktop("gone.desktop", (home / "nothing").string(), xlsx);
    EXPECT_FALSE(canShowBook(env, xlsx)) << "hidden, other types, not installed";
    // The program path is quoted here, so the quotes have to be taken off before the file is
    // looked up.
    desktop("viewer.desktop", "\"" + viewer.string() + "\"", xlsx);
    EXPECT_TRUE(canShowBook(env, xlsx));
    env.display = false;
    EXPECT_FALSE(canShowBook(env, xlsx)) << "no display";
    // With the viewer's entry gone, the office program is all that is left to show the book, and
    // it counts now only because it has a display.
    fs::remove(apps / "viewer.desktop");
    env.display = true;
    env.officeHasDisplay = true;
    EXPECT_TRUE(canShowBook(env, xlsx)) << "an office program with windows";
}

TEST(BookViewer, TheOfficeProgramHasADisplayOnlyWithAWindowPlugIn) {
    TempHome home;
    const fs::path program = home / "lo" / "program" / "soffice";
    writeFile(program, "#!/bin/sh\n");
    fs::permissions(program, fs::perms::owner_all);
    xlsx::setOfficeProgramForTests(program);
    EXPECT_FALSE(xlsx::officeHasDisplay());
    // An empty file is enough: the answer rests on a file of this name beside the program, not on
    // loading it. It also has to be looked up anew, as the same program was answered with no just
    // before.
    writeFile(program.parent_path() / "libvclplug_genlo.so", "");
    EXPECT_TRUE(xlsx::officeHasDisplay());
    // The program path set for the test is shared by the whole process, so it is cleared before
    // the temporary folder it points into disappears.
    xlsx::setOfficeProgramForTests({});
}

} // namespace
} // namespace tmv::test
