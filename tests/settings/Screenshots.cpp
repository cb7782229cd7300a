/*
 * Renders a form, checks its captions and its dark pixels, and leaves a PNG beside the binary
 * directory.
 */
#include "tests/settings/Screenshots.h"

#include "tests/support/TextFits.h"

#include <QApplication>
#include <QImage>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace tmv::settings::shots {

void shoot(QWidget& form, const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path shots = fs::path(TMV_BIN_DIR).parent_path() / "screenshots";
    form.show();
    // Delivers the queued show and layout events before the captions are measured.
    QApplication::processEvents();
    const QStringList problems = test::textFitProblems(&form);
    EXPECT_TRUE(problems.isEmpty()) << name << ":\n" << problems.join('\n').toStdString();
    const QImage image = form.grab().toImage();
    fs::create_directories(shots);
    ASSERT_TRUE(image.save(QString::fromStdString((shots / (name + ".png")).string())));
    int dark = 0;
    // Samples every second pixel both ways: a picture of 800 by 600 gives 120000 samples, of which
    // more than 240 must be dark.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (image.pixelColor(x, y).lightness() < 80)
                ++dark;
    EXPECT_GT(dark, image.width() * image.height() / 2000) << name; // text was drawn
}

} // namespace tmv::settings::shots
