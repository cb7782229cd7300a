/*
 * Runs an SMTP server script as a child process and reads back what it leaves in its folder. The
 * constructor turns the options into command-line arguments, starts the script and takes the port
 * from a file. From then on the two sides talk through files in that folder: stored mails and logs
 * are read afresh on each query, and an empty file releases a held message. Each stored mail goes
 * through the parser, which splits headers from body and decodes Base64 and encoded words.
 */
#include "tests/support/SmtpPeer.h"

#include "tests/support/PeerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tmv::test {
namespace fs = std::filesystem;
namespace {

#ifndef TMV_SOURCE_DIR
// With this fallback the script is found only when the working directory is the source root.
#define TMV_SOURCE_DIR "."
#endif

// A file that cannot be opened reads as an empty string, which the log readers below take as
// nothing logged yet.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The certificate paths point into the folder, so both live in one object and go together.
struct CertsHolder {
    TestCertificates certs;
    TempFolder folder{"tmv-certs-"};
    CertsHolder() {
        const fs::path& dir = folder.path();
        makeTestCa(dir, "ca", "TMV Test CA");
        makeTestCa(dir, "other", "TMV Other CA");
        makeServerCertificate(dir, "ca");
        certs = {dir / "ca.pem", dir / "other.pem", dir / "server.pem", dir / "server.key"};
    }
};

std::string trimSpaces(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return s.substr(i);
}

} // namespace

// The static is built on the first call, so a run that never asks for TLS makes no certificates.
const TestCertificates& testCertificates() {
    static CertsHolder holder;
    return holder.certs;
}

// Collects six bits per character and gives out a byte whenever eight are there. Characters
// outside the alphabet, such as line breaks and the = padding, are skipped, and leftover bits are
// dropped: "QUI=" yields "AB" with two bits unused.
std::string decodeBase64(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::string out;
    int bits = 0, buffer = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0)
            continue;
        buffer = (buffer << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

// Only B payloads are decoded; those of another encoding are copied as they stand, and the charset
// is not looked at. A word without its closing ?= is copied together with the rest of the text.
std::string decodeEncodedWords(const std::string& value) {
    std::string out;
    std::size_t i = 0;
    bool lastWasWord = false;
    while (i < value.size()) {
        const auto start = value.find("=?", i);
        if (start == std::string::npos) {
            out += value.substr(i);
            break;
        }
        const std::string between = value.substr(i, start - i);
        // Blanks between two encoded words only separate them: "=?UTF-8?B?QUI=?= =?UTF-8?B?Qw==?="
        // becomes "ABC", while blanks beside plain text stay.
        if (!(lastWasWord && trimSpaces(between).empty()))
            out += between;
        const auto q1 = value.find('?', start + 2);
        const auto q2 = q1 == std::string::npos ? q1 : value.find('?', q1 + 1);
        // The search starts past the second ? of the word, since a payload that begins with =
        // would otherwise match ?= right there.
        const auto end = q2 == std::string::npos ? q2 : value.find("?=", q2 + 1);
        if (end == std::string::npos) {
            out += value.substr(start);
            break;
        }
        const std::string encoding = value.substr(q1 + 1, q2 - q1 - 1);
        const std::string payload = value.substr(q2 + 1, end - q2 - 1);
        out += (encoding == "B" || encoding == "b") ? decodeBase64(payload) : payload;
        i = end + 2;
        lastWasWord = true;
    }
    return out;
}

// Headers end at the first empty line; without one, everything is header and the body is empty.
// The envelope headers go into their own fields and stay out of the map.
CapturedMail parseCapturedMail(const std::string& content) {
    CapturedMail mail;
    mail.raw = content;
    std::string text = content;
    const auto split = text.find("\r\n\r\n");
    const std::string head = split == std::string::npos ? text : text.substr(0, split);
    const std::string body = split == std::string::npos ? "" : text.substr(split + 4);
    std::string name, value;
    // A header is stored only when the next one or the end comes, because folded lines may still
    // extend it. If a name repeats, the last value wins.
    auto flush = [&] {
        if (name.empty())
            return;
        if (name == "X-Envelope-From")
            mail.envelopeFrom = trimSpaces(value);
        else if (name == "X-Envelope-To")
            mail.envelopeTo = trimSpaces(value);
        else
            mail.headers[name] = trimSpaces(value);
        name.clear();
        value.clear();
    };
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The leading blank of a folded line stays in the value; between encoded words,
        // decodeEncodedWords drops it.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            value += line;
            continue;
        }
        flush();
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        name = line.substr(0, colon);
        value = line.substr(colon + 1);
    }
    flush();
    // A missing header reads as empty, which gives an empty subject and a body taken as it stands.
    mail.subject = decodeEncodedWords(mail.headers["Subject"]);
    mail.body = mail.headers["Content-Transfer-Encoding"] == "base64" ? decodeBase64(body) : body;
    return mail;
}

// dir_ is initialised from process_, so process_ must stay declared before it.
SmtpPeer::SmtpPeer(SmtpPeerOptions options) : process_("tmv-smtp-"), dir_(process_.folder()) {
    const fs::path portFile = dir_ / "port";
    std::vector<std::string> args{
        "/usr/bin/python3", std::string(TMV_SOURCE_DIR) + "/tests/support/smtp_peer.py",
        "--port-file",      portFile.string(),
        "--maildir",        dir_.string()};
    switch (options.mode) {
    case SmtpPeerOptions::Mode::Plain:
        args.insert(args.end(), {"--mode", "plain"});
        break;
    case SmtpPeerOptions::Mode::StartTls:
        args.insert(args.end(), {"--mode", "starttls"});
        break;
    case SmtpPeerOptions::Mode::Implicit:
        args.insert(args.end(), {"--mode", "implicit"});
        break;
    case SmtpPeerOptions::Mode::Mute:
        args.insert(args.end(), {"--mode", "mute"});
        break;
    }
    // Plain and mute peers do without certificates, so none are made for them here.
    if (options.mode == SmtpPeerOptions::Mode::StartTls || options.mode == SmtpPeerOptions::Mode::Implicit) {
        const auto& certs = testCertificates();
        args.insert(args.end(), {"--cert", certs.certFile.string(), "--key", certs.keyFile.string()});
    }
    if (options.login)
        args.insert(args.end(), {"--user", options.user, "--password", options.password});
    if (!options.refuseRcpt.empty())
        args.insert(args.end(), {"--refuse-rcpt", options.refuseRcpt});
    if (!options.refuseData.empty())
        args.insert(args.end(), {"--refuse-data", options.refuseData});
    if (options.refuseMail)
        args.push_back("--refuse-mail");
    if (options.deferMail)
        args.push_back("--defer-mail");
    if (options.silentAfterData)
        args.push_back("--silent-after-data");
    if (options.silentAtRcpt)
        args.push_back("--silent-at-rcpt");
    if (!options.resetAtMail.empty())
        args.insert(args.end(), {"--reset-at-mail", options.resetAtMail});
    if (!options.greylistRcpt.empty())
        args.insert(args.end(), {"--greylist-rcpt", options.greylistRcpt});
    if (!options.deferRcpt.empty())
        args.insert(args.end(), {"--defer-rcpt", options.deferRcpt});
    if (options.silentAtQuit)
        args.push_back("--silent-at-quit");
    // The options that name the n-th message count from 1; 0 leaves the argument out.
    if (options.failDataAt > 0)
        args.insert(args.end(), {"--fail-data-at", std::to_string(options.failDataAt)});
    if (options.cutAfterDataAt > 0)
        args.insert(args.end(), {"--cut-after-data-at", std::to_string(options.cutAfterDataAt)});
    if (options.cutAtDataAt > 0)
        args.insert(args.end(), {"--cut-at-data-at", std::to_string(options.cutAtDataAt)});
    if (options.holdDataAt > 0)
        args.insert(args.end(), {"--hold-data-at", std::to_string(options.holdDataAt)});
    if (options.lowPort)
        args.push_back("--low-port");
    // The check answers true once the port file exists, and reads the port at that moment. Text
    // that is not a number gives 0 and so the failure below, which does not stop the test; callers
    // can ask started().
    process_.start(args, false, [&] {
        if (!fs::exists(portFile))
            return false;
        port_ = std::atoi(readAll(portFile).c_str());
        return true;
    });
    if (port_ <= 0)
        ADD_FAILURE() << "the SMTP peer did not start listening";
}

SmtpPeer::~SmtpPeer() = default;

std::vector<CapturedMail> SmtpPeer::messages() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir_))
        if (entry.path().extension() == ".eml")
            files.push_back(entry.path());
    // A directory is listed in no fixed order, so the order of arrival comes back only through the
    // sorted file names.
    std::sort(files.begin(), files.end());
    std::vector<CapturedMail> out;
    for (const auto& file : files)
        out.push_back(parseCapturedMail(readAll(file)));
    return out;
}

// Counts line ends, so a line still being written is not counted.
int SmtpPeer::connections() const {
    const std::string log = readAll(dir_ / "connections.log");
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
}

std::vector<std::string> SmtpPeer::rcptAttempts() const {
    std::vector<std::string> out;
    std::istringstream lines(readAll(dir_ / "rcpt.log"));
    std::string line;
    while (std::getline(lines, line))
        out.push_back(line);
    return out;
}

int SmtpPeer::resets() const {
    std::istringstream lines(readAll(dir_ / "reset.log"));
    std::string line;
    int n = 0;
    while (std::getline(lines, line))
        ++n;
    return n;
}

bool SmtpPeer::holding() const {
    return fs::exists(dir_ / "hold.log");
}

// Creating the file is the whole signal; nothing is written into it.
void SmtpPeer::release() {
    std::ofstream(dir_ / "release").flush();
}

} // namespace tmv::test
