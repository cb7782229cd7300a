/*
 * Helpers for the exchange tests, independent of each other: one builds the record the import
 * steps hand on, one saves a picture of a window, and one runs a command and collects its output
 * and exit code.
 */
#include "tests/exchange/ExchangeSupport.h"

#include "exchange/ImportItems.h"

#include <QString>
#include <QWidget>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace tmv::test {

exchange::ImportHandOverRec importWithMapping(const std::filesystem::path& csv,
                                              std::initializer_list<std::pair<int, const char*>> mapping,
                                              const std::string& memberHead) {
    exchange::ImportHandOverRec rec;
    rec.SourceKind = "2";
    rec.CsvFilePath = csv.string();
    rec.FirstRowIsHeader = "1";
    rec.ItemCount = static_cast<std::int16_t>(exchange::kImportItemCount);
    for (std::size_t i = 0; i < exchange::kImportItemCount; ++i)
        rec.ItemCaption[i] = std::string(exchange::importItems()[i].caption);
    // An entry is the column, counted from 1, and its heading, as in "002:氏名". Items not named
    // here keep their default assignment.
    for (const auto& [item, entry] : mapping)
        rec.ItemAssignment[static_cast<std::size_t>(item)] = entry;
    rec.DefaultMemberHead = memberHead;
    return rec;
}

void shoot(QWidget& window, const char* name) {
    // Without TMV_SHOT_DIR nothing is saved.
    if (const char* dir = std::getenv("TMV_SHOT_DIR"))
        window.grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

CommandResult runCommand(const std::vector<std::string>& args) {
    CommandResult result;
    int fds[2];
    if (::pipe(fds) != 0)
        return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[4096];
    ssize_t n;
    // The output is read to its end before waitpid, since a child that fills the pipe would
    // otherwise block forever.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        result.output.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 127 means the command could not be started, -1 that it did not exit normally.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace tmv::test
