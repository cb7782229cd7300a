// The text-fits check used by every screen test: it must flag a clipped
// caption and pass one that fits.
#include "tests/support/TextFits.h"

#include <QCheckBox>
#include <QLabel>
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
        if (!c.fits && !problems.isEmpty())
            EXPECT_TRUE(problems.front().startsWith("probe")) << problems.front().toStdString();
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
