// A printer job that goes to a PDF file (the print-to-file setting): the
// document is written into a hidden temporary file beside its numbered name
// and appears under that name only once it is whole.
//
// The number is reserved when the document begins: one past the highest
// number of the folder's files and temporaries (".<stem>-NNN<ext>.part"), so
// a new document never lands between older ones; the temporary is created
// exclusively and held locked (flock) while it is written, so two programs
// never take one number and a sweep never takes a temporary in use. Every
// write into it is checked (a full disk, a file size limit, an I/O error);
// at the end the bytes on disk must be the bytes written and end in the PDF
// trailer, the file is synced and then renamed into place without replacing
// any file that took the name meanwhile. A document that fails any of this
// is removed: no part of it is left under a PDF name, and its number is
// free again.
//
// A process killed while writing leaves only its temporary, unlocked with
// the process's end; the next process that prints to the folder removes it
// before it numbers its first document. The folder is listed once per
// process and setting, and again only when another program changed it: a
// document of a long job costs a few name checks, however many files the
// folder holds.
//
// Cost: one write system call per 64 KB, the disk writes of every 8 MB
// started as the document grows (so the sync at its end does not wait for
// the whole file), one fsync of the file and one of the folder per document.
#pragma once

#include <QIODevice>
#include <QPdfWriter>

#include <filesystem>
#include <memory>
#include <string>

namespace tmv::print {

// The PDF writer's output: a file descriptor whose every write is checked.
// The writer's many small pieces are gathered into blocks of 64 KB.
class CheckedFileDevice : public QIODevice {
public:
    explicit CheckedFileDevice(int fd) : fd_(fd) {}
    bool isSequential() const override { return true; }
    // Writes what is gathered; false when a write failed (now or before).
    bool flushBlock();
    // The first failed write's error number; 0 when every write went whole.
    int error() const { return error_; }
    // Bytes that reached the file.
    qint64 written() const { return written_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    int fd_;
    int error_ = 0;
    qint64 written_ = 0;
    qint64 started_ = 0; // bytes whose disk write was started (sync_file_range)
    QByteArray block_;
};

class PdfFileDocument {
public:
    // Reserves the next numbered name for the print-to-file `setting` and
    // opens its temporary file. ok() false (and problem() the reason) when
    // the folder cannot be made or written.
    explicit PdfFileDocument(const std::string& setting);
    ~PdfFileDocument(); // removes the temporary unless published
    PdfFileDocument(const PdfFileDocument&) = delete;
    PdfFileDocument& operator=(const PdfFileDocument&) = delete;

    bool ok() const { return writer_ != nullptr; }
    const std::string& problem() const { return problem_; }
    QPdfWriter& writer() { return *writer_; }
    // The name the document gets when it is published.
    const std::filesystem::path& target() const { return target_; }

    // After the painter has ended: true when every write went whole, the
    // size on disk is the size written, the file ends in the PDF trailer and
    // it was synced. Otherwise false with problem() set.
    bool finish();
    // Puts the finished file in place under target(); false (problem() set)
    // when the name was taken meanwhile or the rename failed.
    bool publish();
    // Removes the temporary (a broken-off or failed document).
    void discard();

private:
    std::filesystem::path target_, temp_;
    int dir_ = -1; // the folder of both, walked once and held
    int fd_ = -1;
    std::unique_ptr<CheckedFileDevice> device_;
    std::unique_ptr<QPdfWriter> writer_;
    std::string problem_;
    bool published_ = false;
    std::string setting_;
    int number_ = 0;
    void noteEnd(bool released);
};

// True for the temporary names of PdfFileDocument: ".<name>.pdf.part" (any
// extension before ".part").
bool isPrintTemporary(const std::string& name);

} // namespace tmv::print
