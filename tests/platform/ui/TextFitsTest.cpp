// The text-fits check used by every screen test: it must flag a clipped
// caption and pass one that fits.
#include "tests/support/TextFits.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

struct Case {
    const char* kind;
    const char* text;
    int width;
    bool fits;
};

TEST(TextFits, FlagsClippedCaptionsAndPassesFittingOnes)
{
    const Case cases[] = {
        {"label", "お名前(漢字)", 30, false},
        {"label", "お名前(漢字)", 400, true},
        {"button", "F12 登録", 20, false},
        {"button", "F12 登録", 300, true},
        {"check", "大文字/小文字は同一視されます。", 60, false},
        {"check", "大文字/小文字は同一視されます。", 600, true},
    };
    for (const Case& c : cases) {
        QWidget form;
        form.resize(700, 100);
        QWidget* w = nullptr;
        const QString text = QString::fromUtf8(c.text);
        if (QString::fromLatin1(c.kind) == "label")
            w = new QLabel(text, &form);
        else if (QString::fromLatin1(c.kind) == "button")
            w = new QPushButton(text, &form);
        else
            w = new QCheckBox(text, &form);
        w->setObjectName("probe");
        w->setGeometry(0, 0, c.width, 40);
        form.show();
        const QStringList problems = tmv::test::textFitProblems(&form);
        EXPECT_EQ(problems.isEmpty(), c.fits) << c.kind << " " << c.text << " " << c.width << ": "
                                              << problems.join("; ").toStdString();
        if (!c.fits && !problems.isEmpty()) {
            EXPECT_TRUE(problems.front().startsWith("probe")) << problems.front().toStdString();
        }
    }
}

// A label whose own box is wide enough is still unreadable when its panel cuts
// it, or when an entry box or another label sits on its text.
TEST(TextFits, FlagsCaptionsCutByTheirPanelOrCoveredByAnotherControl) {
    const QString text = QStringLiteral("最終送付日");
    struct Layout {
        const char* name;
        int panelWidth; // the label sits in a panel at x = 0
        int boxLeft;    // an entry box beside the label, at the label's top
        const char* problem;
    };
    const Layout layouts[] = {
        {"fits", 400, 200, nullptr},
        {"cut by the panel", 40, 200, "is cut off by panel"},
        {"covered by the box", 400, 30, "overlaps box"},
    };
    for (const Layout& l : layouts) {
        QWidget form;
        form.resize(500, 100);
        auto* panel = new QWidget(&form);
        panel->setObjectName("panel");
        panel->setGeometry(0, 0, l.panelWidth, 40);
        auto* label = new QLabel(text, panel);
        label->setObjectName("probe");
        label->setGeometry(0, 0, 150, 24);
        auto* box = new QLineEdit(&form);
        box->setObjectName("box");
        box->setGeometry(l.boxLeft, 0, 100, 24);
        form.show();
        const QStringList problems = tmv::test::textFitProblems(&form);
        if (!l.problem) {
            EXPECT_TRUE(problems.isEmpty()) << l.name << ": " << problems.join("; ").toStdString();
            continue;
        }
        ASSERT_FALSE(problems.isEmpty()) << l.name;
        EXPECT_TRUE(problems.front().startsWith("probe")) << problems.front().toStdString();
        EXPECT_TRUE(problems.front().contains(QString::fromLatin1(l.problem)))
            << problems.front().toStdString();
    }

    // Two labels whose boxes overlap while their texts do not are fine; once
    // the texts run into each other they are not.
    for (int secondLeft : {120, 10}) {
        QWidget form;
        form.resize(500, 100);
        auto* first = new QLabel(QStringLiteral("性別"), &form);
        first->setObjectName("first");
        first->setGeometry(0, 0, 200, 24);
        auto* second = new QLabel(QStringLiteral("生年月日"), &form);
        second->setObjectName("second");
        second->setGeometry(secondLeft, 0, 200, 24);
        form.show();
        EXPECT_EQ(tmv::test::textFitProblems(&form).isEmpty(), secondLeft == 120) << secondLeft;
    }
}

// Rich text is measured as laid out, not as its plain text: a table's cells
// stand side by side, and a long text in a short box is flagged.
TEST(TextFits, MeasuresRichTextAsLaidOut) {
    const QString table = QStringLiteral("<table><tr><td>会員番号</td><td>性別</td><td>誕生月</td></tr>"
                                         "<tr><td>0000001</td><td>男</td><td>８月</td></tr></table>");
    for (int height : {200, 12}) {
        QWidget form;
        form.resize(500, 300);
        auto* label = new QLabel(table, &form);
        label->setObjectName("probe");
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setGeometry(0, 0, 400, height);
        form.show();
        const QStringList problems = tmv::test::textFitProblems(&form);
        EXPECT_EQ(problems.isEmpty(), height == 200) << height << ": " << problems.join("; ").toStdString();
    }
}

TEST(TextFits, PassesOverHiddenWidgets)
{
    QWidget form;
    form.resize(200, 100);
    auto* label = new QLabel(QStringLiteral("とても長いラベルの文字列です"), &form);
    label->setGeometry(0, 0, 10, 20);
    label->hide();
    form.show();
    EXPECT_TRUE(tmv::test::textFitProblems(&form).isEmpty());
}

} // namespace
