// Read-backs of the files the workbook tools leave behind, for their tests:
// a file's SHA-256 (to show it was not touched) and a PDF's text; and the
// books whose formulas reach their cells through every kind of reference.
// pdfText runs pdftotext and waits for it (30 s at most, times the time
// factor).
#pragma once

#include "tests/support/TimeFactor.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QString>

#include <filesystem>
#include <string>

namespace tmv::test {

// The SHA-256 of the file's bytes (of nothing when it cannot be read).
inline QByteArray hashOf(const std::filesystem::path& file) {
    QFile f(QString::fromStdString(file.string()));
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The text of the PDF by pdftotext; empty when it did not finish in time.
inline std::string pdfText(const std::filesystem::path& pdf) {
    QProcess p;
    p.start("/usr/bin/pdftotext", {QString::fromStdString(pdf.string()), "-"});
    return p.waitForFinished(tmv::test::scaledMs(30000)) ? p.readAllStandardOutput().toStdString() : std::string();
}

// A book made by refbook.py (see there) with every value `factor` times the
// same number and `extra` standing in `place`.
inline bool makeRefBook(const std::filesystem::path& out, const char* factor, const char* extra = "",
                        const char* place = "cell") {
    QProcess p;
    p.start("/usr/bin/python3", {QString(TMV_SOURCE_DIR) + "/tests/excel/tools/refbook.py",
                                 QString::fromStdString(out.string()), factor, QString::fromUtf8(extra), place});
    return p.waitForFinished(tmv::test::scaledMs(60000)) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace tmv::test
