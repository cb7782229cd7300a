/*
 * Builds a complete e-mail as one string, or refuses it. buildMessage first checks both addresses
 * and the subject, then brings the body's line breaks to CR LF, writes the headers and appends the
 * body in base64. The subject goes through the same base64 encoder, cut into pieces that end on
 * character boundaries. The checks have to come first, because the addresses are copied into the
 * headers unencoded.
 */
#include "platform/mail/Message.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace tmv::smtp {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(std::string_view bytes) {
    std::string out;
    // Each started group of 3 bytes gives 4 characters: 5 bytes need (5 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    // One or two bytes remain and are padded with zero bits. The single byte "M" (0x4D) gives the
    // indexes 19 and 16, hence "TQ=="; two bytes give three characters and one "=".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Length of the UTF-8 sequence that starts with `lead`; 0 for a byte that
// cannot start one.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they are refused; below, leads
    // over 0xF4 would pass U+10FFFF.
    if ((lead & 0xE0) == 0xC0)
        return lead >= 0xC2 ? 2 : 0;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return lead <= 0xF4 ? 4 : 0;
    return 0;
}

// buildMessage has already required exactly one "@" with text after it, so the "localhost"
// fallback does not arise from there.
std::string domainOf(std::string_view address) {
    const auto at = address.rfind('@');
    return at == std::string_view::npos ? std::string("localhost") : std::string(address.substr(at + 1));
}

std::string dateHeader(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    // Fixed English names, as the mail format demands; strftime would follow the process locale.
    static constexpr std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // tm_gmtoff is in seconds east of UTC. 32400 becomes 540 minutes and prints as +0900; -12600
    // becomes -210 and prints as -0330, the sign being written apart from the absolute values.
    const long offset = local.tm_gmtoff / 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[local.tm_wday],
                  local.tm_mday, months[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
    return buf;
}

std::string messageId(std::time_t now, std::string_view from) {
    // Seeded once per process; later calls draw the next number, so messages built within the same
    // second still get different random parts.
    static std::mt19937_64 random{std::random_device{}()};
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    char buf[96];
    std::snprintf(buf, sizeof buf, "%lld.%lld.%016llx", static_cast<long long>(now),
                  static_cast<long long>(micros), static_cast<unsigned long long>(random()));
    return "<" + std::string(buf) + "@" + domainOf(from) + ">";
}

} // namespace

bool wireSafeAddress(std::string_view address) {
    if (address.empty() || address.size() > 254)
        return false;
    int ats = 0;
    for (char c : address) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F)
            return false;
        switch (c) {
        case '<':
        case '>':
        case '(':
        case ')':
        case '"':
        case '\\':
        case ',':
        case ';':
        case ':':
        case '[':
        case ']':
            return false;
        case '@':
            ++ats;
            break;
        default:
            break;
        }
    }
    const auto at = address.find('@');
    // The count is tested first, so `at` is a real position when compared. "a@b" passes, while
    // "@b" fails on at > 0 and "a@" on the last test.
    return ats == 1 && at > 0 && at + 1 < address.size();
}

bool headerSafe(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto u = static_cast<unsigned char>(text[i]);
        const std::size_t n = sequenceLength(u);
        // Catches a byte that cannot start a character and a sequence cut off by the end of the
        // text, before the loop below reads its continuation bytes.
        if (n == 0 || i + n > text.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        if (n == 1 && (u < 0x20 || u == 0x7F))
            return false;
        // The C1 controls take two bytes in UTF-8, which the single-byte test above cannot see:
        // U+0085 is 0xC2 0x85.
        if (n == 2 && u == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return false; // U+0080..U+009F
        i += n;
    }
    return true;
}

// 45 bytes become 60 base64 characters, 72 with the 12 of the wrapper. Sixteen 3-byte characters
// (48 bytes) therefore give two words, of 15 characters and of 1.
std::string encodeSubject(std::string_view subject) {
    // "=?UTF-8?B?" + base64 + "?=" fits 75 characters with 45 bytes of text.
    constexpr std::size_t kChunk = 45;
    std::string out;
    std::size_t i = 0;
    while (i < subject.size()) {
        std::size_t end = i;
        while (end < subject.size()) {
            // A byte that cannot start a character counts as one, so the loop moves on even over
            // text that headerSafe has not checked.
            const std::size_t n =
                std::max<std::size_t>(1, sequenceLength(static_cast<unsigned char>(subject[end])));
            if (end + n - i > kChunk)
                break;
            end += n;
        }
        if (end == i)
            end = std::min(subject.size(), i + 1);
        // The leading blank marks a continuation line; decoders drop the white space between
        // neighbouring encoded words, so it does not show up in the subject.
        if (!out.empty())
            out += "\r\n ";
        // A sequence cut off at the end of the text can leave `end` past it; substr clamps the
        // length, and the outer loop then stops.
        out += "=?UTF-8?B?" + base64(subject.substr(i, end - i)) + "?=";
        i = end;
    }
    return out;
}

std::string base64Lines(std::string_view bytes) {
    const std::string encoded = base64(bytes);
    std::string out;
    out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    // 80 encoded characters give lines of 76 and 4, as append clamps the last piece. Empty input
    // gives no line at all.
    for (std::size_t i = 0; i < encoded.size(); i += 76) {
        out.append(encoded, i, 76);
        out += "\r\n";
    }
    return out;
}

std::string buildMessage(const OutgoingMessage& message, std::time_t now, std::string* error) {
    // The first failed check decides the message. On success `error` is left untouched, so callers
    // have to tell the outcome by the returned string.
    auto refuse = [&](const char* why) {
        if (error)
            *error = why;
        return std::string();
    };
    if (!wireSafeAddress(message.from))
        return refuse("差出人のメールアドレスに使えない文字があります");
    if (!wireSafeAddress(message.to))
        return refuse("宛先のメールアドレスに使えない文字があります");
    // Invalid UTF-8 is refused here too, with the same message as a control character.
    if (!headerSafe(message.subject))
        return refuse("件名に改行などの制御文字があります");
    // The body keeps its line breaks; every line ends CR LF on the wire.
    std::string body;
    body.reserve(message.body.size() + 64);
    for (std::size_t i = 0; i < message.body.size(); ++i) {
        const char c = message.body[i];
        // A CR LF pair counts as one break because its LF is skipped: "a\r\nb\rc" becomes
        // "a\r\nb\r\nc". An LF followed by CR counts as two.
        if (c == '\r') {
            body += "\r\n";
            if (i + 1 < message.body.size() && message.body[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            body += "\r\n";
        } else {
            body += c;
        }
    }
    std::string out;
    out.reserve(body.size() * 4 / 3 + 512);
    out += "Date: " + dateHeader(now) + "\r\n";
    out += "From: " + message.from + "\r\n";
    out += "To: " + message.to + "\r\n";
    out += "Subject: " + encodeSubject(message.subject) + "\r\n";
    out += "Message-ID: " + messageId(now, message.from) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "\r\n";
    // The body needs no headerSafe check: in base64 its text cannot form a header, nor a line
    // holding a lone dot, which would end the data in SMTP.
    out += base64Lines(body);
    return out;
}

} // namespace tmv::smtp
