// The LZSS + static Huffman compressor of the -lh5- and -lh7- methods.
//
// Matches are found with bounded hash chains and lazy evaluation; every block
// of up to 65535 codes carries its own code-length tables, as the block format
// of these methods defines. The output is the bare compressed stream of one
// file; the archive writer puts the header around it.
//
// A file is cut into segments of kSegmentSize bytes that are compressed on up
// to four threads at once, each with the window before it as history (so
// matches reach back across the cut as far as in one piece), and joined bit
// by bit. A segment ends its last block early: each cut costs a few hundred
// bytes of tables at most. Memory stays at a few MiB per compressor whatever
// the file's size; the output depends on the bytes alone, not on the number
// of threads or how write() is called. The CPU time stays about that of one
// thread; the wall time falls with the cores free. When no thread can be
// started the segment is compressed on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tmv::lzh {

// How a file is stored in an archive.
//
// The backup writes -lh7- (64 KiB window). On a system folder of the suite
// (an SQLite database of customer rows, CP932 mail bodies and send logs;
// tools/bench_lzh builds one and prints both) -lh5- with its 8 KiB window
// comes out about 15 % larger than gzip -6 whatever the search effort, while
// -lh7- comes out about 3 % smaller in less CPU time. liblhasa, Debian's lha
// and the common LZH tools read both.
enum class Method { Stored, Lh5, Lh7 };

// "-lh0-", "-lh5-", "-lh7-".
const char* methodId(Method method);

class Compressor {
public:
    // Bytes of a file compressed as one piece.
    static constexpr std::size_t kSegmentSize = 256 * 1024;

    // Receives compressed bytes as they are produced.
    using Sink = std::function<void(const std::uint8_t* data, std::size_t size)>;

    // method is Lh5 or Lh7. At most `threads` segments are compressed at
    // once (0: as many as the cores, up to four; 1: all on the caller's
    // thread). The output does not depend on it.
    Compressor(Method method, Sink sink, unsigned threads = 0);
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // Compresses the next bytes of the file.
    void write(const void* data, std::size_t size);
    // Ends the file: the rest is compressed and handed to the sink.
    void finish();
    // Makes the compressor ready for the next file (same method and sink).
    void reset();
    // Bytes handed to the sink since the last reset.
    std::uint64_t outputBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tmv::lzh
