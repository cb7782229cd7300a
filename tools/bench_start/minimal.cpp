// The reference of bench_start: the least a Qt widget program does before its
// first window, a window with a caption, a label and a button, shown at once.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("顧客登録")));
    layout->addWidget(new QPushButton(QStringLiteral("終了")));
    window.show();
    return app.exec();
}
