// Reads a book back with openpyxl (Debian's python3) and answers its JSON
// description (see readback.py).
#pragma once

#include "tests/support/TimeFactor.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <zip.h>
#include <filesystem>
#include <string>

namespace tmv::test {

inline QJsonObject readBack(const std::filesystem::path& book, std::string* error = nullptr) {
    QProcess p;
    p.start("/usr/bin/python3", {QString(TMV_SOURCE_DIR) + "/tests/platform/xlsx/readback.py",
                                 QString::fromStdString(book.string())});
    p.waitForFinished(tmv::test::scaledMs(60000));
    if (p.exitCode() != 0 && error) *error = p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The bytes of one part of a book: "<no zip>" when the book does not open,
// "<missing>" when it has no such part.
inline std::string zipEntry(const std::filesystem::path& book, const std::string& name) {
    int err = 0;
    zip_t* z = zip_open(book.c_str(), ZIP_RDONLY, &err);
    if (!z) return "<no zip>";
    std::string out = "<missing>";
    zip_stat_t st;
    if (zip_stat(z, name.c_str(), 0, &st) == 0) {
        zip_file_t* f = zip_fopen(z, name.c_str(), 0);
        out.assign(st.size, '\0');
        zip_fread(f, out.data(), st.size);
        zip_fclose(f);
    }
    zip_discard(z);
    return out;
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
    p.waitForFinished(tmv::test::scaledMs(60000));
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace tmv::test
