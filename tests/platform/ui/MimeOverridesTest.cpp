// The suite's overrides of Qt's paste and drop handlers read the clipboard's or
// the drag's data once and never hand the pointer on after asking it: every
// question waits on the data's owner and runs the event loop, and an owner that
// lets go meanwhile frees what the pointer names (a paste then ends the program).
// A source check over the whole tree keeps a new override from coming back to
// the shape that crashed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Overrides whose argument is the mime data or an event that carries it.
// Defined out of the class ("Box::dropEvent(...) {") or in it, in a header
// ("void dropEvent(...) override {"); a declaration (";") is no match.
const std::regex kMimeOverride(
    R"((?:(\w+)::|\b)(insertFromMimeData|canInsertFromMimeData|dropEvent|dragEnterEvent|dragMoveEvent)\s*\(\s*(?:const\s+)?\w+\s*\*\s*(\w+)\s*\)\s*(?:const\s*)?(?:override\s*)?\{)");

// The body of the function whose opening brace ends at `open`.
std::string bodyFrom(const std::string& text, size_t open) {
    int depth = 1;
    size_t at = open;
    while (at < text.size() && depth > 0) {
        if (text[at] == '{')
            ++depth;
        else if (text[at] == '}')
            --depth;
        ++at;
    }
    return text.substr(open, at - open);
}

// The faults of one file's text: "Class::handler" for every override that
// asks its argument's data something and also hands the argument to a base
// class's handler of the same name.
std::vector<std::string> mimeFaults(const std::string& text) {
    std::vector<std::string> faults;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kMimeOverride); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        const std::string handler = m[2].str();
        const std::string arg = m[3].str();
        const std::string body = bodyFrom(text, m.position(0) + m.length(0));
        const std::regex asks(arg + R"(\s*->\s*(mimeData|text|hasText|html|hasHtml|hasFormat|formats|data|urls|hasUrls|imageData|hasImage|colorData|hasColor)\s*\()");
        const std::regex handsOn(R"(\w+\s*::\s*)" + handler + R"(\s*\(\s*)" + arg + R"(\s*\))");
        if (std::regex_search(body, asks) && std::regex_search(body, handsOn))
            faults.push_back((m[1].matched ? m[1].str() + "::" : std::string()) + handler);
    }
    return faults;
}

TEST(MimeOverrides, TheCheckFindsAnOverrideThatAsksTheDataAndHandsItOn) {
    const struct {
        const char* code;
        bool fault;
    } cases[] = {
        // The shape that crashed: asked, then handed to the base class.
        {"void Box::insertFromMimeData(const QMimeData* source) {\n"
         "    if (source && source->hasText() && !fits(source->text())) { return; }\n"
         "    QPlainTextEdit::insertFromMimeData(source);\n}\n",
         true},
        {"void Field::dropEvent(QDropEvent* event) {\n"
         "    if (event->mimeData()->hasUrls()) { if (x) { return; } }\n"
         "    QLineEdit::dropEvent(event);\n}\n",
         true},
        {"bool Box::canInsertFromMimeData(const QMimeData *source) const override {\n"
         "    return source->hasFormat(\"x\") || QTextEdit::canInsertFromMimeData(source);\n}\n",
         true},
        // The same shape defined in the class, in a header.
        {"class Box : public QPlainTextEdit {\n"
         "    void insertFromMimeData(const QMimeData* source) override {\n"
         "        if (!fits(source->text())) { return; }\n"
         "        QPlainTextEdit::insertFromMimeData(source);\n    }\n};\n",
         true},
        // Asked once and inserted here.
        {"void Box::insertFromMimeData(const QMimeData* source) {\n"
         "    const QString text = source->text();\n    insertPlainText(text);\n}\n",
         false},
        // Handed on without being asked.
        {"void Field::dropEvent(QDropEvent* event) {\n    UserEdit edit(this);\n    QLineEdit::dropEvent(event);\n}\n",
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!mimeFaults(c.code).empty(), c.fault) << c.code;
}

TEST(MimeOverrides, NoOverrideInTheTreeAsksTheDataAndHandsItOn) {
    const fs::path root(TMV_SOURCE_DIR);
    std::vector<std::string> faults;
    int overrides = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        // The shipped code: not the build folders nor the tests (whose own
        // examples above would be found).
        if (it->is_directory() && (name.rfind("build", 0) == 0 || name.front() == '.' || path == root / "tests")) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h"))
            continue;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        if (all.find("MimeData") == std::string::npos && all.find("dropEvent") == std::string::npos &&
            all.find("dragEnterEvent") == std::string::npos && all.find("dragMoveEvent") == std::string::npos)
            continue; // the expression is slow on files that cannot match
        overrides += static_cast<int>(
            std::distance(std::sregex_iterator(all.begin(), all.end(), kMimeOverride), std::sregex_iterator()));
        for (const std::string& fault : mimeFaults(all))
            faults.push_back(fs::relative(path, root).string() + ": " + fault);
    }
    EXPECT_GT(overrides, 0) << "the check found none of the suite's overrides";
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault << " asks the data and then hands the same pointer on";
}

} // namespace
