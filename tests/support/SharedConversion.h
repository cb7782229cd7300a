// A book converted by the office program once per build and shared by the
// tests that need it but do not test the conversion (an old-format book to
// start from): a conversion costs seconds of CPU, minutes on a busy machine.
// The converted books are kept in the build folder (tests/converted/), each
// named by the caller's key and a digest of the calling test file, so a
// changed test converts anew; one test converts while the others that want
// the same book wait on its lock and then copy it.
#pragma once

#include "platform/xlsx/OfficeConvert.h"

#include <QCryptographicHash>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace tmv::test {

// Makes `output` (its kind from its extension, as officeConvert takes it) a
// copy of the conversion of the book `makeSource` writes to the path it is
// given; `testFile` is the caller's __FILE__. Answers false (the converter's
// message in `message`) when the conversion failed.
inline bool sharedConversion(const char* testFile, const std::string& key,
                             const std::function<void(const std::filesystem::path&)>& makeSource,
                             const std::filesystem::path& output, std::string* message = nullptr) {
    namespace fs = std::filesystem;
    QFile test(QString::fromUtf8(testFile));
    if (!test.open(QIODevice::ReadOnly))
        return false;
    const std::string digest =
        QCryptographicHash::hash(test.readAll(), QCryptographicHash::Sha256).toHex().left(16).toStdString();
    const fs::path dir = fs::path(TMV_BIN_DIR).parent_path() / "tests" / "converted";
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string name = key + "-" + digest;
    const fs::path cached = dir / (name + output.extension().string());
    const int lock = ::open((dir / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        if (lock >= 0)
            ::close(lock);
        return false;
    }
    bool ok = fs::exists(cached);
    if (!ok) {
        const fs::path work = dir / (name + ".work-" + std::to_string(::getpid()));
        fs::remove_all(work, ec);
        fs::create_directories(work, ec);
        const fs::path source = work / "source.xlsx", converted = work / ("converted" + output.extension().string());
        makeSource(source);
        const xlsx::ConvertResult r = xlsx::officeConvert(source, converted);
        if (message)
            *message = r.message;
        ok = r.ok;
        if (ok)
            fs::rename(converted, cached, ec);
        ok = ok && !ec;
        fs::remove_all(work, ec);
    }
    ::close(lock);
    if (!ok)
        return false;
    fs::copy_file(cached, output, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

} // namespace tmv::test
