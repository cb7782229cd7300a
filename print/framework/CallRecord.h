// The record of a job's calls, from which the preview pages back and forth
// and prints single pages again.
//
// At most 26,000 calls a job; later calls are carried out but not recorded
// (their pages replay blank). Fixed fields live in one table reserved once
// for the whole capacity; the texts of a call (its text, font name, option
// and page keys) go into one byte arena, and a font name, option or key set
// equal to the previous call's is stored once and shared. So the memory is
// the fixed table plus at most about twice the recorded text bytes.
#pragma once

#include "print/framework/PrintParms.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::print {

class CallRecord {
public:
    static constexpr std::size_t kCapacity = 26000;

    struct Ref {
        std::uint32_t offset = 0, length = 0;
    };

    struct Entry {
        std::int16_t page = 0;
        char fcd[3]{};
        char io[3]{};
        char kind[3]{};
        char grf[3]{};
        std::int16_t zoom = 0, fontNo = 0, fontStyle = 0, charGap = 0, scrOnly = 0, prevKind = 0;
        std::int16_t lineStyle = 0, lineWidth = 0, fillStyle = 0, vertical = 0;
        float imjp = 0, y1 = 0, x1 = 0, y2 = 0, x2 = 0;
        std::uint32_t textColor = 0, lineColor = 0, fillColor = 0;
        Ref text, fontName, option, keys; // places in the arena
    };

    // Empties the record (the reserved table stays).
    void clear();
    std::size_t size() const { return entries_.size(); }
    bool full() const { return entries_.size() >= kCapacity; }

    // Records a call; answers false (nothing stored) when the record is full.
    bool add(std::string_view fcd, std::string_view text, const P3KeisParm& parm, int page);

    const Entry& at(std::size_t i) const { return entries_[i]; }
    // Restores the recorded fields into a call record (device and zoom are
    // left to the replay) and answers the stored text.
    std::string restore(std::size_t i, P3KeisParm& parm) const;
    std::string command(std::size_t i) const { return field(entries_[i].fcd); }

    // Bytes of text recorded so far (texts, font names, options, keys as given).
    std::size_t textBytes() const { return textBytes_; }
    // Bytes held: the fixed table's capacity plus the arena.
    std::size_t memoryBytes() const;
    std::size_t fixedBytes() const { return entries_.capacity() * sizeof(Entry); }

private:
    static std::string field(const char (&f)[3]) { return std::string(f, strnlen(f, 3)); }
    static void setField(char (&f)[3], std::string_view v);
    Ref store(std::string_view s);
    Ref storeShared(std::string_view s, Ref& last);
    std::string_view view(Ref ref) const;
    static std::string encodeKeys(const PageKeys& keys);
    static void decodeKeys(std::string_view encoded, PageKeys& keys);

    std::vector<Entry> entries_;
    std::string arena_;
    Ref lastFont_, lastOption_, lastKeys_;
    std::size_t textBytes_ = 0;
};

} // namespace tmv::print
