// Reads a book back with openpyxl (Debian's python3) and answers its JSON
// description (see readback.py).
#pragma once
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <filesystem>
#include <string>

namespace tmv::test {

inline QJsonObject readBack(const std::filesystem::path& book, std::string* error = nullptr) {
    QProcess p;
    p.start("/usr/bin/python3", {QString(TMV_SOURCE_DIR) + "/tests/platform/xlsx/readback.py",
                                 QString::fromStdString(book.string())});
    p.waitForFinished(60000);
    if (p.exitCode() != 0 && error) *error = p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

inline QJsonObject sheetOf(const QJsonObject& book, const QString& name) {
    return book["detail"].toObject()[name].toObject();
}

} // namespace tmv::test

namespace tmv::test {

// Makes a user's book with openpyxl (see makebook.py); false when it fails.
inline bool makeBook(const std::string& kind, const std::filesystem::path& out, const QStringList& sheets = {}) {
    QProcess p;
    p.start("/usr/bin/python3", QStringList{QString(TMV_SOURCE_DIR) + "/tests/platform/xlsx/makebook.py",
                                            QString::fromStdString(kind), QString::fromStdString(out.string())} +
                                    sheets);
    p.waitForFinished(60000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace tmv::test
