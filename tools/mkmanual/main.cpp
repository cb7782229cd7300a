// mkmanual <manual text folder> <output folder>
//
// Makes the operation manual `タムヴマニュアル.html` from the section texts of
// the folder (every *.txt except verdata.txt, in the order of their names)
// and the version file `verdata.dat` (code page 932, CR LF) from
// verdata.txt. Section texts are UTF-8 in a small markup:
//   "# title"    a chapter heading      "## title"  a heading below it
//   "- item"     an item of a list      blank line  ends a paragraph or list
//   any other line continues the paragraph.
#include "platform/codec/Cp932.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Turns the section texts into one HTML page and re-encodes the version text. main feeds every
// line of the sorted files to a single Html object, which picks the element from the line's prefix
// and passes the text through inline_ and escaped. Body and table of contents grow side by side in
// two streams, and page() joins them at the end. Because the object is shared, chapter numbers run
// on across files, while close() after each file keeps a paragraph or list from spilling into the
// next.
std::string escaped(const std::string& text) {
    std::string out;
    // Working byte by byte is fine for UTF-8, since all bytes of a multi-byte character are above
    // the ASCII range and fall through to the default.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// `code` spans: text between backquotes.
std::string inline_(const std::string& text) {
    std::string out;
    bool code = false;
    std::string part;
    for (char c : text) {
        if (c == '`') {
            // Each backquote flushes the text gathered so far and flips the mode. "a `b` c" gives
            // "a ", then b inside a code element, then " c" from the flush after the loop.
            out += code ? "<code>" + escaped(part) + "</code>" : escaped(part);
            part.clear();
            code = !code;
        } else {
            part += c;
        }
    }
    // A backquote without a partner is put back as a plain character, so "a `b" comes out
    // unchanged.
    out += code ? "`" + escaped(part) : escaped(part);
    return out;
}

// A file that cannot be opened yields an empty result and no error; main relies on this for
// verdata.txt.
std::vector<std::string> lines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        // Without this a blank line of a CR LF file would hold "\r" and would not end the
        // paragraph.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

// state_ records which element is open in body_. Every branch that starts a different kind of
// block calls close() first, which keeps the tags balanced.
class Html {
public:
    void line(const std::string& l) {
        if (l.empty()) {
            close();
        } else if (l.rfind("## ", 0) == 0) {
            close();
            body_ << "<h2>" << inline_(l.substr(3)) << "</h2>\n";
        } else if (l.rfind("# ", 0) == 0) {
            close();
            // The number is raised here and used again for the link below, so the first chapter
            // gets id s1 and the entry #s1. The two statements must stay in this order. Headings
            // of the second level get neither an id nor an entry.
            body_ << "<h1 id=\"s" << ++chapters_ << "\">" << inline_(l.substr(2)) << "</h1>\n";
            toc_ << "<li><a href=\"#s" << chapters_ << "\">" << inline_(l.substr(2)) << "</a></li>\n";
        } else if (l.rfind("- ", 0) == 0) {
            // Only the first item of a run opens the list; later ones join it.
            if (state_ != List) {
                close();
                body_ << "<ul>\n";
                state_ = List;
            }
            body_ << "<li>" << inline_(l.substr(2)) << "</li>\n";
        } else if (state_ == List) {
            // A plain line after an item stays in the list as an entry of its own, and the style
            // for li.more hides its marker. A blank line is needed before a paragraph can follow a
            // list.
            body_ << "<li class=\"more\">" << inline_(l) << "</li>\n";
        } else {
            if (state_ != Paragraph) {
                body_ << "<p>";
                state_ = Paragraph;
            } else {
                // Line breaks of the source are kept: the lines "a" and "b" become one paragraph
                // with a break between them.
                body_ << "<br>\n";
            }
            body_ << inline_(l);
        }
    }
    // Does nothing when no element is open, so it may be called repeatedly.
    void close() {
        if (state_ == Paragraph)
            body_ << "</p>\n";
        else if (state_ == List)
            body_ << "</ul>\n";
        state_ = None;
    }
    std::string page() {
        close();
        return "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<title>タムヴ 操作マニュアル</title>\n<style>\n"
               "body{font-family:'IPAPGothic','IPAGothic',sans-serif;max-width:46em;margin:2em auto;"
               "line-height:1.7;padding:0 1em}\n"
               "h1{border-bottom:2px solid #0665a4;color:#0665a4;font-size:1.4em;margin-top:2em}\n"
               "h2{font-size:1.15em;margin-top:1.5em}\ncode{background:#f0f0f0;padding:0 .2em}\n"
               "li.more{list-style:none}\n</style>\n</head>\n<body>\n"
               "<p class=\"title\"><b>タムヴ 操作マニュアル</b></p>\n<ol class=\"toc\">\n" +
               toc_.str() + "</ol>\n" + body_.str() + "</body>\n</html>\n";
    }

private:
    enum State { None, Paragraph, List };
    State state_ = None;
    int chapters_ = 0;
    std::ostringstream body_, toc_;
};

int usage() {
    std::cerr << "usage: mkmanual <manual text folder> <output folder>\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || argv[1][0] == '-' || argv[2][0] == '-' || !*argv[1] || !*argv[2])
        return usage();
    const fs::path source = argv[1], out = argv[2];
    std::error_code ec;
    // The error_code form makes a missing folder count as false and not throw.
    if (!fs::is_directory(source, ec) || !fs::is_directory(out, ec)) {
        std::cerr << "mkmanual: no such folder: " << (fs::is_directory(source, ec) ? out : source) << "\n";
        return 1;
    }
    std::vector<fs::path> sections;
    for (const auto& entry : fs::directory_iterator(source))
        if (entry.path().extension() == ".txt" && entry.path().filename() != "verdata.txt")
            sections.push_back(entry.path());
    // Directory iteration has no set order. The sort compares names as text, so 10.txt comes
    // before 2.txt and numbered files need leading zeros.
    std::sort(sections.begin(), sections.end());
    if (sections.empty()) {
        std::cerr << "mkmanual: no section texts in " << source << "\n";
        return 1;
    }
    try {
        Html html;
        for (const fs::path& section : sections) {
            for (const std::string& l : lines(section))
                html.line(l);
            html.close();
        }
        std::ofstream(out / "タムヴマニュアル.html", std::ios::binary) << html.page();

        std::string version;
        // Every line gets CR LF, even a last line that had no line end. The binary mode used for
        // writing keeps these bytes as they are.
        for (const std::string& l : lines(source / "verdata.txt"))
            version += tmv::codec::toCp932(l) + "\r\n";
        // A missing file and an empty one look alike here. A single blank line is enough to pass,
        // as it adds "\r\n".
        if (version.empty()) {
            std::cerr << "mkmanual: verdata.txt is missing or empty\n";
            return 1;
        }
        std::ofstream(out / "verdata.dat", std::ios::binary) << version;
    } catch (const std::exception& e) {
        std::cerr << "mkmanual: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
