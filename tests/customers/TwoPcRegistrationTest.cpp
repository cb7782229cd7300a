// Two PCs on one master database, each running the registration program on
// its own connection, driven by keys: PC C holds a customer open on its edit
// screen while PC D changes, deletes and registers customers. Every order of
// C's open and C's save or deletion among D's steps is played against a model
// of what each row must then hold.
#include "customers/Registration.h"

#include "platform/ui/ImText.h"
#include "tests/customers/LookupSupport.h"
#include "tests/customers/RegistrationFixture.h"

#include <gtest/gtest.h>

#include <QListWidget>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

namespace tmv::customers {
namespace {

using test::activate;
using test::key;
using test::typeInto;

// What the model keeps of a customer row.
struct TwoPcRow {
    std::string name, memo, tel;
    bool operator==(const TwoPcRow&) const = default;
};
using TwoPcRows = std::map<std::string, TwoPcRow>;

enum class PcStep {
    COpen,          // C opens 0000003 (for a change it also types a new phone number)
    CAct,           // C saves (F12) or deletes (F10, OK)
    DChange,        // D opens 0000003, types a memo and saves
    DDelete,        // D opens 0000003 for deletion and deletes it
    DRegisterFree,  // D registers 別人花子 under the first free number offered by F11
    DRegisterTyped, // D registers 新規三郎 under the typed number 3
};

const std::string kHeld = "0000003";

class TwoPcRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        pcC = std::make_unique<CustRegistration>(site.master());
        pcC->start();
        pcD = std::make_unique<CustRegistration>(masterD);
        pcD->start();
    }

    void reset() {
        for (auto* pc : {pcC.get(), pcD.get()})
            if (pc->editForm().isVisible()) {
                ASSERT_TRUE(activate(pc->editForm()));
                key(Qt::Key_Escape); // the question is answered OK
            }
        site.master().exec("DELETE FROM \"M1_お客様マスタ\"; DELETE FROM \"M5_発番マスタ\"; "
                           "DELETE FROM \"MB_お客様ＤＭ履歴\"");
        test::insertCustomer(site.master(), "0000002", "二番　次郎");
        test::insertCustomer(site.master(), kHeld, "旧客　一郎");
        site.master().execute("INSERT INTO \"MB_お客様ＤＭ履歴\" (MBDmmBan, MBKaiBan, MBPrnYMD) VALUES "
                              "('00001', ?, '20240101')",
                              {kHeld});
        model = {{"0000002", {"二番　次郎", "", ""}}, {kHeld, {"旧客　一郎", "", ""}}};
        highWater = 0;
        cSnapshot.reset();
        cOpened = false;
        messages.clear();
    }

    TwoPcRows readRows() {
        TwoPcRows rows;
        auto statement =
            site.master().prepare("SELECT M1KaiBan, M1KhNamZ, M1KhMemo, M1KhTEL1 FROM \"M1_お客様マスタ\"");
        while (statement.step())
            rows[statement.text(0)] = {statement.text(1), statement.text(2), statement.text(3)};
        return rows;
    }

    void onEntry(CustRegistration& pc, const QString& number, int functionKey) {
        ASSERT_TRUE(activate(pc.entryForm()));
        typeInto(pc.entryForm().txtKaiBan, number);
        key(functionKey);
    }

    // F11 on an empty number: the first free number offered is taken.
    void openOnFirstFreeNumber(CustRegistration& pc) {
        test::WindowScript taking({{"FRM_FreeMemberNo", [](QWidget* window) {
                                        test::pressKey(test::child<QListWidget>(window, "lstITIRAN"),
                                                       Qt::Key_Return);
                                    }}});
        onEntry(pc, "", Qt::Key_F11);
        EXPECT_TRUE(taking.finished());
    }

    void registerCustomer(CustRegistration& pc, const QString& name) {
        ASSERT_TRUE(activate(pc.editForm())) << messages.last();
        typeInto(pc.editForm().txtKhNamZ, name);
        typeInto(pc.editForm().txtEmaOsr, "2");
        typeInto(pc.editForm().txtDmmOsr, "2");
        key(Qt::Key_F12);
    }

    // Plays one step on the screens and on the model.
    void play(PcStep step, bool cDeletes) {
        const auto row = [&]() -> std::optional<TwoPcRow> {
            auto found = model.find(kHeld);
            return found == model.end() ? std::nullopt : std::optional(found->second);
        };
        switch (step) {
        case PcStep::COpen:
            cSnapshot = row();
            onEntry(*pcC, "3", cDeletes ? Qt::Key_F10 : Qt::Key_F12);
            cOpened = cSnapshot.has_value();
            ASSERT_EQ(pcC->editForm().isVisible(), cOpened) << messages.last();
            if (cOpened && !cDeletes) {
                ASSERT_TRUE(activate(pcC->editForm()));
                typeInto(pcC->editForm().txtKhTEL1, "03-1111-2222");
            }
            return;
        case PcStep::CAct: {
            if (!cOpened)
                return;
            messages.clear();
            ASSERT_TRUE(activate(pcC->editForm()));
            key(cDeletes ? Qt::Key_F10 : Qt::Key_F12);
            const auto now = row();
            std::string refusal; // what the message must say, "" when the act goes through
            if (!now)
                refusal = cDeletes ? "" : "すでに削除されています";
            else if (*now != *cSnapshot)
                refusal = "他のパソコンで変更されています";
            if (refusal.empty()) {
                EXPECT_FALSE(pcC->editForm().isVisible()) << messages.last();
                if (now && cDeletes)
                    model.erase(kHeld);
                else if (now)
                    model[kHeld].tel = "03-1111-2222";
                if (now)
                    highWater = std::max(highWater, 3);
            } else {
                EXPECT_NE(messages.last().find(refusal), std::string::npos) << messages.last();
                EXPECT_TRUE(pcC->editForm().isVisible());
                if (!cDeletes) {
                    EXPECT_EQ(pcC->editForm().txtKhTEL1->Text(), "03-1111-2222"); // the typing is kept
                }
            }
            return;
        }
        case PcStep::DChange:
            onEntry(*pcD, "3", Qt::Key_F12);
            if (!row())
                return;
            ASSERT_TRUE(activate(pcD->editForm()));
            typeInto(pcD->editForm().txtKhMemo, "Ｄが書いたメモ");
            key(Qt::Key_F12);
            model[kHeld].memo = "Ｄが書いたメモ";
            return;
        case PcStep::DDelete:
            onEntry(*pcD, "3", Qt::Key_F10);
            if (!row())
                return;
            ASSERT_TRUE(activate(pcD->editForm()));
            key(Qt::Key_F10);
            model.erase(kHeld);
            highWater = std::max(highWater, 3);
            return;
        case PcStep::DRegisterFree: {
            openOnFirstFreeNumber(*pcD);
            registerCustomer(*pcD, "別人　花子");
            const int top = std::max(highWater, std::stoi(model.rbegin()->first));
            char number[16];
            std::snprintf(number, sizeof number, "%07d", top + 1);
            model[number] = {"別人　花子", "", ""};
            highWater = top + 1;
            return;
        }
        case PcStep::DRegisterTyped:
            onEntry(*pcD, "3", Qt::Key_F11);
            if (row())
                return; // "該当№のデータはすでに存在します。"
            registerCustomer(*pcD, "新規　三郎");
            model[kHeld] = {"新規　三郎", "", ""};
            highWater = std::max(highWater, 3);
            return;
        }
    }

    test::Installation site;
    db::Database masterD = site.otherPc();
    test::Messages messages;
    std::unique_ptr<CustRegistration> pcC, pcD;

    TwoPcRows model;
    int highWater = 0;
    std::optional<TwoPcRow> cSnapshot;
    bool cOpened = false;
};

TEST_F(TwoPcRegistrationTest, EveryOrderLeavesEachRowAsThePcThatLastSawItMeant) {
    using enum PcStep;
    const std::vector<std::vector<PcStep>> whatDDoes = {
        {DChange},
        {DDelete, DRegisterFree},
        {DDelete, DRegisterTyped},
        {DDelete, DRegisterFree, DRegisterTyped},
    };
    for (const bool cDeletes : {false, true})
        for (const auto& dSteps : whatDDoes) {
            const std::size_t n = dSteps.size();
            // C's open before D's step i, C's act before D's step j (i <= j <= n).
            for (std::size_t i = 0; i <= n; ++i)
                for (std::size_t j = i; j <= n; ++j) {
                    std::vector<PcStep> order;
                    for (std::size_t k = 0; k <= n; ++k) {
                        if (k == i)
                            order.push_back(COpen);
                        if (k == j)
                            order.push_back(CAct);
                        if (k < n)
                            order.push_back(dSteps[k]);
                    }
                    std::string trace = cDeletes ? "C deletes:" : "C changes:";
                    for (const PcStep s : order)
                        trace += " " + std::to_string(static_cast<int>(s));
                    SCOPED_TRACE(trace);
                    reset();
                    for (const PcStep s : order) {
                        play(s, cDeletes);
                        if (HasFatalFailure())
                            return;
                    }
                    EXPECT_EQ(readRows(), model);
                    // The held customer's DM history goes with him only.
                    const bool oldOneLeft = model.contains(kHeld) && model.at(kHeld).name == "旧客　一郎";
                    EXPECT_EQ(test::rowCount(site.master(), "MB_お客様ＤＭ履歴"), oldOneLeft ? 1 : 0);
                }
        }
}

// Two clerks register at once under the same free number: the later save is
// offered the next free number and keeps what was typed, or on Cancel stays
// on the screen with it.
TEST_F(TwoPcRegistrationTest, TheLaterOfTwoRegistrationsTakesTheNextFreeNumber) {
    for (const ui::Answer answer : {ui::Answer::Ok, ui::Answer::Cancel}) {
        SCOPED_TRACE(answer == ui::Answer::Ok ? "OK" : "Cancel");
        reset();
        for (auto* pc : {pcC.get(), pcD.get()}) {
            openOnFirstFreeNumber(*pc);
            EXPECT_EQ(pc->editForm().lblKaiBaN->text(), "0000004");
        }
        registerCustomer(*pcD, "先客　太郎");
        messages.answers = {answer};
        registerCustomer(*pcC, "後客　花子");
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_NE(messages.last().find("空いている会員番号 0000005 で登録しますか"), std::string::npos)
            << messages.last();
        TwoPcRows expected = {{"0000002", {"二番　次郎", "", ""}},
                              {kHeld, {"旧客　一郎", "", ""}},
                              {"0000004", {"先客　太郎", "", ""}}};
        if (answer == ui::Answer::Ok) {
            expected["0000005"] = {"後客　花子", "", ""};
            EXPECT_FALSE(pcC->editForm().isVisible());
            EXPECT_EQ(pcC->entryForm().txtKaiBan->Text(), "0000005");
        } else {
            EXPECT_TRUE(pcC->editForm().isVisible());
            EXPECT_EQ(pcC->editForm().txtKhNamZ->Text(), "後客　花子");
        }
        EXPECT_EQ(readRows(), expected);
    }
}

} // namespace
} // namespace tmv::customers
