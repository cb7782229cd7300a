// The DM and mail number pick lists on a real master database: the rows each
// mode lists, the line format, paging by 16, and the window driven by keys.
#include "extraction/PickList.h"

#include "extraction/MasterSchema.h"
#include "foundation/TextChecks.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/TempHome.h"
#include "tests/support/TextFits.h"

#include <gtest/gtest.h>

#include "tests/support/TestApp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace tmv::extraction {
namespace {

// Pads to the stored form, 12 to "00012" and 12000 unchanged. With equal lengths, text order is
// number order, which the sorting by number relies on. The buffer is large enough for any int.
std::string five(int n) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%05d", n);
    return buffer;
}

// Each test gets its own master database with empty tables, and messages are collected in
// messages_ instead of being shown, so that a test can check their text, icon and order.
class PickListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs the application object before the first widget is made, so this comes first.
        tmv::test::testApp();
        master_ = db::Database::open(home_ / "TMV_MST.MDB", db::Database::Mode::ReadWriteCreate);
        createMasterSchema(master_);
        // Answers Ok at once; a real message box would wait for a user in the middle of a script.
        ui::setMessageHook([this](const ui::MessageRequest& request) {
            messages_.push_back({request.text, request.icon});
            return ui::Answer::Ok;
        });
    }
    // The hook holds a pointer to this fixture, so it must be gone before the fixture is.
    void TearDown() override { ui::setMessageHook({}); }

    // DM rows with the given numbers (memo "DM<n>", planned 2024-01-05, count n).
    void addDm(std::initializer_list<int> numbers) {
        for (int n : numbers)
            master_.execute(
                "INSERT INTO \"M4_ＤＭマスタ\" (M4DmmBan, M4KihYot, M4KihMem, M4TyuYts) VALUES (?, ?, ?, ?)",
                {five(n), std::string("20240105"), "DM" + std::to_string(n), std::int64_t{n}});
    }
    // DM numbers 1 .. count in one transaction.
    void addDmRange(int count) {
        // Without the enclosing transaction SQLite would commit each row separately, which is slow
        // for the 10050 rows of the largest test.
        db::Transaction transaction(master_);
        auto insert = master_.prepare("INSERT INTO \"M4_ＤＭマスタ\" (M4DmmBan, M4KihYot, M4KihMem, "
                                      "M4TyuYts) VALUES (?, '20240105', ?, ?)");
        for (int n = 1; n <= count; ++n) {
            // SQLite refuses new values on a statement that has run until it is reset; on the
            // first round the reset changes nothing.
            insert.reset();
            insert.bind(1, five(n)).bind(2, "DM" + std::to_string(n)).bind(3, n);
            insert.run();
        }
        transaction.commit();
    }

    // Asks the core for the number by line index rather than cutting it out of the displayed text,
    // so the mapping a selection depends on is tested too.
    std::vector<std::string> numbersOfPage(const PickListCore& core) {
        std::vector<std::string> out;
        for (int i = 0; i < static_cast<int>(core.lines().size()); ++i)
            out.push_back(core.numberOfLine(i));
        return out;
    }

    struct Message {
        std::string text;
        ui::Icon icon;
    };
    // Declared before master_, whose file lies inside it, so the database is destroyed first.
    tmv::test::TempHome home_;
    db::Database master_;
    std::vector<Message> messages_;
};

TEST_F(PickListTest, EachModeListsItsRowsInItsOrder) {
    addDm({3, 12, 25, 12000, 13000});
    struct Case {
        int mode;
        const char* start;
        std::vector<std::string> numbers;
    };
    // kPickFromStart keeps the numbers from the start upwards but still lists the highest first;
    // only kPickAscending turns the order round. With start "12" the row "00025" is dropped
    // because '0' sorts before '1', while "12000" stays because it continues "12".
    const std::vector<Case> cases = {
        {kPickFromTop, "", {"13000", "12000", "00025", "00012", "00003"}},
        {kPickFromStart, "00012", {"13000", "12000", "00025", "00012"}},
        {kPickFromStart, "", {"13000", "12000", "00025", "00012", "00003"}},
        {kPickAscending, "00012", {"00012", "00025", "12000", "13000"}},
        // A start number that was not made five digits compares as text.
        {kPickFromStart, "12", {"13000", "12000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " from '" + c.start + "'");
        PickListCore core(PickKind::Dm);
        // A query does not load a page by itself; the first nextPage does.
        ASSERT_EQ(core.query(master_, c.start, c.mode), "OK");
        ASSERT_TRUE(core.nextPage());
        EXPECT_EQ(numbersOfPage(core), c.numbers);
    }
    PickListCore core(PickKind::Dm);
    // The highest number is 13000, so nothing qualifies, and an empty result is reported as "NG"
    // by the query rather than as an empty page.
    EXPECT_EQ(core.query(master_, "20000", kPickFromStart), "NG");
}

TEST_F(PickListTest, LineShowsRowNumberNumberDateCountAndMemo) {
    // The count is right-aligned in six places, so "1,234" gets one blank before it. Memo and line
    // end are each set off by two blanks.
    EXPECT_EQ(pickListLine(3, {"00012", "20240105", 1234, "春のＤＭ"}),
              "0003: 00012  2024年01月05日 1,234  春のＤＭ  ");
    // An empty date is replaced by 14 blanks, the CP932 width of "2024年01月05日", so the count stays
    // in its column; a date of "0" in the next case is treated alike.
    EXPECT_EQ(pickListLine(17, {"00001", "", 0, ""}), "0017: 00001  " + std::string(14, ' ') + "     0    ");
    // Minimum widths grow instead of cutting: the five-digit row number and the seven characters
    // of "120,000" push the rest to the right.
    EXPECT_EQ(pickListLine(10050, {"10050", "0", 120000, "x"}),
              "10050: 10050  " + std::string(14, ' ') + "120,000  x  ");

    // Null planned date and count read from the table.
    master_.execute("INSERT INTO \"M4_ＤＭマスタ\" (M4DmmBan, M4KihMem) VALUES ('00007', 'メモ')");
    PickListCore core(PickKind::Dm);
    ASSERT_EQ(core.query(master_, "", kPickFromTop), "OK");
    ASSERT_TRUE(core.nextPage());
    EXPECT_EQ(core.lines(),
              std::vector<std::string>{"0001: 00007  " + std::string(14, ' ') + "     0  メモ  "});
}

TEST_F(PickListTest, CaptionOfEachMode) {
    // From the top the start number is ignored; in mode 2 it stands in the brackets, which stay
    // empty when there is none.
    EXPECT_EQ(pickListCaption(PickKind::Dm, 1, "00012", ""), "TBLBRST1  一覧からの選択  先頭から　");
    EXPECT_EQ(pickListCaption(PickKind::Dm, 2, "", ""), "TBLBRST1  一覧からの選択  ＤＭ()以降　");
    EXPECT_EQ(pickListCaption(PickKind::Mail, 2, "00004", ""),
              "TBLBRST1  一覧からの選択  メール(00004)以降　");
    // Here the last argument replaces the description of the mode altogether, and the start number
    // does not appear.
    EXPECT_EQ(pickListCaption(PickKind::Dm, 5, "00012", "(前回指定したのは 00003 春)"),
              "TBLBRST1  一覧からの選択  (前回指定したのは 00003 春)");
}

TEST_F(PickListTest, PagesOfSixteen) {
    addDmRange(17);
    PickListCore core(PickKind::Dm);
    ASSERT_EQ(core.query(master_, "", kPickAscending), "OK");
    EXPECT_FALSE(core.prevPage()); // before the first page
    ASSERT_TRUE(core.nextPage());
    EXPECT_EQ(core.page(), 1);
    // The page number is padded to three places, as the leading blanks show.
    EXPECT_EQ(core.pageLabel(), "  1 頁");
    ASSERT_EQ(core.lines().size(), 16u);
    EXPECT_EQ(core.lines().front().substr(0, 11), "0001: 00001");
    // A refused step back must leave the page as it is; the following nextPage reaching row 17
    // confirms that.
    EXPECT_FALSE(core.prevPage());

    ASSERT_TRUE(core.nextPage());
    ASSERT_EQ(core.lines().size(), 1u);
    // Row numbers run on across pages, so the second page begins with 17 and not with 1.
    EXPECT_EQ(core.lines()[0].substr(0, 11), "0017: 00017");
    EXPECT_FALSE(core.nextPage());
    // The failed step past the end must not have counted the page up.
    EXPECT_EQ(core.page(), 2);

    ASSERT_TRUE(core.prevPage());
    EXPECT_EQ(core.page(), 1);
    EXPECT_EQ(core.lines().back().substr(0, 11), "0016: 00016");
    // Going forward again after a step back has to bring the same row 17, neither skipping nor
    // repeating one.
    ASSERT_TRUE(core.nextPage());
    EXPECT_EQ(core.lines()[0].substr(0, 11), "0017: 00017");
}

TEST_F(PickListTest, ExactlySixteenRowsHaveOnePage) {
    addDmRange(16);
    PickListCore core(PickKind::Dm);
    ASSERT_EQ(core.query(master_, "", kPickFromTop), "OK");
    ASSERT_TRUE(core.nextPage());
    EXPECT_EQ(core.lines().size(), 16u);
    // A full last page gives no hint that the list is over, so this guards against an empty second
    // page. The lines already shown have to stay in place.
    EXPECT_FALSE(core.nextPage());
    EXPECT_EQ(core.page(), 1);
    EXPECT_EQ(core.lines().size(), 16u);
}

// ---------------------------------------------------------------- the window

// Runs a script on the pick list window once it is shown modally; a script
// whose window never shows is dropped with the test.
class WhenListShows {
public:
    // Create it before opening the list: the opening call returns only after the window closes, so
    // the script has to run from a timer inside that call. The callback holds this, and the QTimer
    // member keeps the object from being copied.
    explicit WhenListShows(std::function<void(PickListForm&)> script) : script_(std::move(script)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The cast gives null while no modal window is up or another kind of window is, and
            // the timer simply tries again 5 ms later.
            auto* form = qobject_cast<PickListForm*>(QApplication::activeModalWidget());
            if (!form || !form->isVisible())
                return;
            // Stopped before the script starts, because a script that lets events run would
            // otherwise be entered a second time.
            timer_.stop();
            script_(*form);
        });
        timer_.start(5);
    }

private:
    std::function<void(PickListForm&)> script_;
    QTimer timer_;
};

// sendEvent delivers at once and takes no ownership, so the events can live on the stack, and the
// effect of the key is complete when this returns. The widget is addressed directly and needs no
// focus.
void press(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

TEST_F(PickListTest, ThirdLineOfPageOneGivesItsNumber) {
    addDm({3, 12, 25, 40});
    std::string caption, head;
    WhenListShows script([&](PickListForm& form) {
        caption = form.windowTitle().toStdString();
        head = form.findChild<QLabel*>("lblSyoriTuki")->text().toStdString();
        for (int i = 0; i < 2; ++i) // from the first line, which the list opens on
            press(form.lstITIRAN(), Qt::Key_Down);
        press(form.lstITIRAN(), Qt::Key_Return);
    });
    BrsM4Param param;
    param.mode = kPickFromTop;
    // Must have no effect in this mode. From the top the list is 40, 25, 12, 3, and its third line
    // is 12; were the start applied, only 40 and 25 would be left and there would be no third
    // line.
    param.start = "00025";
    SP_OpenDmPickList(param, master_);
    EXPECT_EQ(param.state, "SEN");
    EXPECT_EQ(param.picked, "00012");
    EXPECT_EQ(caption, "TBLBRST1  一覧からの選択  先頭から　");
    EXPECT_EQ(head, "発送予定日");
    EXPECT_TRUE(messages_.empty());
}

TEST_F(PickListTest, PastTenThousandRowsTheChosenLineGivesItsOwnNumber) {
    addDmRange(10050);
    std::string lastLine, label;
    WhenListShows script([&](PickListForm& form) {
        // 628 full pages hold 628 x 16 = 10048 rows, so page 629 has the last two, 10049 and
        // 10050. From page 1 that takes 628 presses.
        for (int page = 1; page < 629; ++page)
            press(form.lstITIRAN(), Qt::Key_Right);
        label = form.lblPage()->text().toStdString();
        lastLine = form.lstITIRAN()->item(form.lstITIRAN()->count() - 1)->text().toStdString();
        // Two presses reach the last of the two lines even if the first one only moves onto the
        // list's first line; a surplus press stays at the end.
        press(form.lstITIRAN(), Qt::Key_Down);
        press(form.lstITIRAN(), Qt::Key_Down);
        // The keypad's Enter is a different key code from Return, which the other tests use; both
        // have to choose the line.
        press(form.lstITIRAN(), Qt::Key_Enter);
    });
    BrsM4Param param;
    param.mode = kPickAscending;
    SP_OpenDmPickList(param, master_);
    EXPECT_EQ(label, "629 頁");
    // The row number has five digits here and shifts the text by one, so a number cut from a fixed
    // position of the line would come out wrong.
    EXPECT_EQ(lastLine.substr(0, 13), "10050: 10050 ");
    EXPECT_EQ(param.state, "SEN");
    EXPECT_EQ(param.picked, "10050");
    EXPECT_TRUE(messages_.empty());
}

TEST_F(PickListTest, WrongRequestsAnswerWithMessagesAndTheListStays) {
    addDmRange(17);
    int pageAfter = 0;
    std::string firstAfter;
    WhenListShows script([&](PickListForm& form) {
        // The list opens with its first line selected, so the selection is cleared to reach the
        // message about choosing nothing.
        form.lstITIRAN()->clearSelection();
        press(form.lstITIRAN(), Qt::Key_Return); // nothing selected
        press(form.lstITIRAN(), Qt::Key_Left);   // on page 1
        press(form.lstITIRAN(), Qt::Key_Right);
        // The press before this one moved from page 1 to page 2, the last page of 17 rows, and
        // must give no message.
        press(form.lstITIRAN(), Qt::Key_Right); // past the end
        pageAfter = form.core().page();
        firstAfter = form.lstITIRAN()->item(0)->text().toStdString();
        press(form.lstITIRAN(), Qt::Key_Escape);
    });
    BrsM4Param param;
    param.mode = kPickFromStart;
    param.start = "00001";
    // Preset to show that cancelling leaves the caller's value alone.
    param.picked = "untouched";
    SP_OpenDmPickList(param, master_);

    ASSERT_EQ(messages_.size(), 3u);
    EXPECT_EQ(messages_[0].text, "選択されていません");
    EXPECT_EQ(messages_[1].text, "前ページはありません");
    EXPECT_EQ(messages_[2].text, "次ページはありません");
    for (const Message& m : messages_)
        EXPECT_EQ(m.icon, ui::Icon::None);
    EXPECT_EQ(pageAfter, 2);
    // The order is descending, so row 17 is the lowest number, 00001. It also shows that the
    // refused key press left page 2 on display.
    EXPECT_EQ(firstAfter.substr(0, 11), "0017: 00001");
    EXPECT_EQ(param.state, "CAN");
    EXPECT_EQ(param.picked, "untouched");
}

TEST_F(PickListTest, TheListOpensOnItsFirstLineAndEnterTakesIt) {
    addDm({3, 12, 25, 40});
    int selectedAtOpen = -1;
    WhenListShows script([&](PickListForm& form) {
        const auto selected = form.lstITIRAN()->selectedItems();
        // Anything other than exactly one selected line gives -1, so a multiple selection fails as
        // well as none.
        selectedAtOpen = selected.size() == 1 ? form.lstITIRAN()->row(selected.front()) : -1;
        press(form.lstITIRAN(), Qt::Key_Return);
        // If Return had taken nothing, the window would stay open and the opening call would never
        // come back; Escape turns a hang into a failed expectation.
        if (form.isVisible()) // nothing was taken: leave
            press(form.lstITIRAN(), Qt::Key_Escape);
    });
    BrsM4Param param;
    param.mode = kPickFromTop;
    SP_OpenDmPickList(param, master_);
    EXPECT_EQ(selectedAtOpen, 0);
    EXPECT_EQ(param.state, "SEN");
    EXPECT_EQ(param.picked, "00040");
    EXPECT_TRUE(messages_.empty());
}

// The window reads whole with long memos and wide counts; its picture goes to
// TMV_SHOT_DIR when that is set.
TEST_F(PickListTest, TheWindowShowsItsTextsWhole) {
    // The count prints as "123,456", one character more than its six places, and the memo takes 31
    // bytes, so the lines are wider than in the other tests.
    for (int n : {1, 2, 3})
        master_.execute(
            "INSERT INTO \"M4_ＤＭマスタ\" (M4DmmBan, M4KihYot, M4KihMem, M4TyuYts) VALUES (?, ?, ?, ?)",
            {five(n), std::string("20241231"), std::string("年末年始のご案内（会員様限定）") + std::to_string(n),
             std::int64_t{123456}});
    QStringList problems;
    WhenListShows script([&](PickListForm& form) {
        // Measured inside the script, while the window is shown, because it is closed again by the
        // time the opening call returns.
        problems = tmv::test::textFitProblems(&form);
        if (const char* dir = std::getenv("TMV_SHOT_DIR"))
            form.grab().save(QString::fromUtf8(dir) + "/FRM_TBLBRSM4.png");
        press(form.lstITIRAN(), Qt::Key_Escape);
    });
    BrsM4Param param;
    SP_OpenDmPickList(param, master_);
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    EXPECT_EQ(param.state, "CAN");
}

TEST_F(PickListTest, CloseButtonCancels) {
    addDm({1});
    // Goes through the button's own click signal, so its connection to cancelling is tested and
    // not just the cancel method.
    WhenListShows script([](PickListForm& form) { form.findChild<QPushButton*>("cmdCAN")->click(); });
    BrsM4Param param;
    SP_OpenDmPickList(param, master_);
    EXPECT_EQ(param.state, "CAN");
}

TEST_F(PickListTest, NothingToShowWarnsWithoutAWindow) {
    addDm({3});
    bool windowShown = false;
    // Runs only if a window appears against expectation; it then records that and cancels, so the
    // test fails instead of hanging.
    WhenListShows script([&](PickListForm& form) {
        windowShown = true;
        form.cancel();
    });
    BrsM4Param param;
    param.mode = kPickFromStart;
    // One above the only row, 00003, so the query finds nothing.
    param.start = "00004";
    SP_OpenDmPickList(param, master_);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "該当データはありません");
    EXPECT_EQ(messages_[0].icon, ui::Icon::Exclamation);
    EXPECT_EQ(param.state, "CAN");
    // Lets pending events run once more after the call, giving the timer a chance to notice a
    // window that was opened without blocking.
    QApplication::processEvents();
    EXPECT_FALSE(windowShown);
}

TEST_F(PickListTest, MailListReadsTheMailMaster) {
    // A row in the DM table that must not turn up: both lists share the same window, and only the
    // mail numbers 5 and 2 may be shown.
    addDm({9});
    for (int n : {2, 5})
        master_.execute(
            "INSERT INTO \"M6_メールマスタ\" (M6EmlBan, M6KihYot, M6KihMem, M6TyuYts) VALUES (?, ?, ?, ?)",
            {five(n), std::string("20240301"), "お知らせ" + std::to_string(n), std::int64_t{50}});
    std::vector<std::string> lines;
    std::string head, caption;
    WhenListShows script([&](PickListForm& form) {
        for (int i = 0; i < form.lstITIRAN()->count(); ++i)
            lines.push_back(form.lstITIRAN()->item(i)->text().toStdString());
        head = form.findChild<QLabel*>("lblSyoriTuki")->text().toStdString();
        caption = form.windowTitle().toStdString();
        // Mail numbers are listed highest first like the DM ones, so this takes 00005 and not the
        // start number.
        press(form.lstITIRAN(), Qt::Key_Return); // the first line, which the list opens on
    });
    BrsM6Param param;
    param.mode = kPickFromStart;
    param.start = "00002";
    SP_BrsM6Show(param, master_);
    EXPECT_EQ(lines, (std::vector<std::string>{"0001: 00005  2024年03月01日    50  お知らせ5  ",
                                               "0002: 00002  2024年03月01日    50  お知らせ2  "}));
    EXPECT_EQ(head, "送信予定日");
    EXPECT_EQ(caption, "TBLBRST1  一覧からの選択  メール(00002)以降　");
    EXPECT_EQ(param.state, "SEN");
    EXPECT_EQ(param.picked, "00005");
}

TEST_F(PickListTest, ModeFieldMustHoldOneAllowedValue) {
    struct Case {
        const char* text;
        const char* message; // "" when it passes
    };
    // Blank and empty count as no choice, while other text is a wrong choice. "12" is made of two
    // allowed digits but is not itself an allowed value, and "5" is refused here although
    // pickListCaption has a form for mode 5.
    for (const Case& c : {Case{"1", ""}, Case{"2", ""}, Case{"", "選択してください"},
                          Case{" ", "選択してください"}, Case{"12", "その値は選択できません"},
                          Case{"3", "その値は選択できません"}, Case{"5", "その値は選択できません"}}) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // The cases share one fixture, so messages of the previous case have to go before the
        // count is checked.
        messages_.clear();
        ui::ImText field;
        field.SetText(QString::fromUtf8(c.text));
        std::string result = "OK";
        checkPickListMode(&field, result);
        // Tests the first character: an empty expected message stands for a value that has to pass
        // without any message.
        if (*c.message) {
            EXPECT_EQ(result, "NG");
            ASSERT_EQ(messages_.size(), 1u);
            EXPECT_EQ(messages_[0].text, c.message);
            EXPECT_EQ(messages_[0].icon, ui::Icon::Critical);
        } else {
            EXPECT_EQ(result, "OK");
            EXPECT_TRUE(messages_.empty());
        }
    }
}

} // namespace
} // namespace tmv::extraction
