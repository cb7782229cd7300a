/*
 * Limits what the user enters by character type and by length in CP932 bytes, while text set by
 * the program passes unscreened. The event handlers overridden here open a UserEdit around
 * QLineEdit's own handling; while one is open, the validator hands the proposed text to
 * screenEdit, which compares it with accepted_, the last text the field held, and rewrites or
 * refuses it. Messages to the user are queued until the edit is over. After a key or an input
 * method commit the focus may move on from a full field, and the kana reading of a commit is
 * reported.
 */
#include "platform/ui/ImText.h"

#include "platform/codec/Cp932.h"
#include "platform/ui/FunctionKeys.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolTip>
#include <QValidator>

namespace tmv::ui {

namespace {

// Half-width characters count 1 and full-width ones 2, so "aカ" is 3.
int bytesOf(const QString& s) {
    return static_cast<int>(codec::byteWidth(s.toUtf8().toStdString()));
}

bool isMark(QChar c) {
    return c.unicode() == 0xFF9E || c.unicode() == 0xFF9F;
}

// "半角 64 文字（全角 32 文字）": a length in CP932 bytes as the user counts it.
QString lengthWords(int bytes) {
    return QStringLiteral("半角 %1 文字（全角 %2 文字）").arg(bytes).arg(bytes / 2);
}

} // namespace

// Marks the time during which the user edits the field: only such edits are
// screened, text set by the program is taken as it is.
class ImText::UserEdit {
public:
    // Counted rather than flagged: when one edit runs inside another, screening lasts until the
    // outer one ends.
    explicit UserEdit(ImText* field) : field_(field) { ++field_->userEdits_; }
    ~UserEdit() { --field_->userEdits_; }
    UserEdit(const UserEdit&) = delete;
    UserEdit& operator=(const UserEdit&) = delete;

private:
    ImText* field_;
};

// Every change of the text passes here before it is shown, whatever made it
// (keys, paste, drop, input method, undo).
class ImTextValidator : public QValidator {
public:
    explicit ImTextValidator(ImText* owner) : QValidator(owner), owner_(owner) {}

    State validate(QString& input, int& pos) const override {
        // Unchanged text has no insertion to screen, so it passes at once. For the rest, Invalid
        // makes QLineEdit restore the former text, and Acceptable makes it use input and pos as
        // screenEdit has rewritten them.
        if (owner_->userEdits_ == 0 || input == owner_->accepted_)
            return Acceptable;
        return owner_->screenEdit(owner_->accepted_, input, pos) ? Acceptable : Invalid;
    }

private:
    ImText* owner_;
};

ImText::ImText(QWidget* parent) : QLineEdit(parent) {
    setValidator(new ImTextValidator(this));
    // textChanged also fires for text set by the program, so the next user edit is compared with
    // what the field really holds.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { accepted_ = text; });
}

ImText::~ImText() = default;

void ImText::SetText(const QString& text) {
    setText(text);
}

// Filters by character type and, unlike typing, cuts text that is too long instead of refusing it.
// Answers true only when the text went in unchanged. A length of -1 means no limit.
bool ImText::PutText(const QString& text) {
    const long room = maxBytes_ > 0 ? maxBytes_ : -1;
    const EntryFilterResult r = filterEntry(text.toUtf8().toStdString(), type_, room);
    const QString taken = QString::fromUtf8(r.text);
    // If characters were refused and the text was cut as well, just the refusal is told.
    if (!r.refusal.empty()) {
        refuse(QString::fromStdString(r.refusal));
    } else if (r.cut) {
        // Made for the user and cut to fit: the message says where.
        const QString whole = QString::fromUtf8(filterEntry(text.toUtf8().toStdString(), type_, -1).text);
        // The second filtering, without a limit, shows what was lost: if "abcdef" was cut to
        // "abcd", whole.mid(4) is "ef".
        refuse(QStringLiteral("「%1」は%2までのため、「%3」の後ろの「%4」を切りました。")
                   .arg(fieldName(), lengthWords(maxBytes_), taken.right(8), whole.mid(taken.size())));
    }
    setText(taken);
    return taken == text;
}

QString ImText::fieldName() const {
    if (!accessibleName().isEmpty())
        return accessibleName();
    // The caption the user sees: the nearest label on the field's left on its
    // line, else the nearest one above it.
    const QWidget* parent = parentWidget();
    if (!parent)
        return QStringLiteral("この欄");
    const QRect mine = geometry();
    const QLabel* best = nullptr;
    int bestDistance = 0;
    bool bestOnLine = false;
    for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        const QRect r = label->geometry();
        if (label->text().trimmed().isEmpty() || !label->pixmap().isNull())
            continue;
        // The label has to end left of the field, with 2 pixels of tolerance, and share some of
        // its height; the test for a label above is the same turned by a quarter.
        const bool onLine =
            r.right() <= mine.left() + 2 && r.bottom() >= mine.top() && r.top() <= mine.bottom();
        const bool above =
            r.bottom() <= mine.top() + 2 && r.right() >= mine.left() && r.left() <= mine.right();
        if (!onLine && !above)
            continue;
        const int distance = onLine ? mine.left() - r.right() : mine.top() - r.bottom();
        // A label on the line beats one above whatever the distances: 40 pixels to the left wins
        // over 5 pixels above. Distance decides only between labels of the same kind.
        if (!best || (onLine && !bestOnLine) || (onLine == bestOnLine && distance < bestDistance)) {
            best = label;
            bestDistance = distance;
            bestOnLine = onLine;
        }
    }
    if (!best)
        return QStringLiteral("この欄");
    QString caption = best->text().simplified();
    while (caption.endsWith(QChar(0xFF1A)) || caption.endsWith(QLatin1Char(':')))
        caption.chop(1);
    return caption;
}

void ImText::SetMaxLength(int bytes) {
    // 0 stands for no limit, and negative lengths are treated the same way.
    maxBytes_ = bytes < 0 ? 0 : bytes;
}

int ImText::byteLength() const {
    return bytesOf(text());
}

int ImText::SelStart() const {
    // With text selected (Ctrl+A, Shift+arrows) this is where the selection
    // begins, wherever the caret stands.
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    return bytesOf(text().left(start));
}

// Turns a byte position into a text index. A position inside a full-width character goes to its
// front: in "あい", 3 bytes give index 1, since the second character would reach 4. A surrogate pair
// is measured and stepped over as one character.
void ImText::SetSelStart(int bytes) {
    const QString t = text();
    int index = 0;
    int total = 0;
    while (index < t.size()) {
        int len = t.at(index).isHighSurrogate() && index + 1 < t.size() ? 2 : 1;
        int w = bytesOf(t.mid(index, len));
        if (total + w > bytes)
            break;
        total += w;
        index += len;
    }
    setCursorPosition(index);
}

void ImText::setCharType(CharType type) {
    type_ = type;
    bool inputMethod = type == CharType::Any || type == CharType::FullWidthOnly;
    // Only these two types take composed text, so the input method is switched off for the others.
    // Text already in the field is not screened again.
    setAttribute(Qt::WA_InputMethodEnabled, inputMethod);
    setInputMethodHints(type == CharType::Digits          ? Qt::ImhDigitsOnly
                        : type == CharType::HalfWidthOnly ? Qt::ImhPreferLatin
                                                          : Qt::ImhNone);
}

// Finds the inserted part as what lies between the longest common beginning and end of the old and
// the proposed text, screens it alone, and builds the result from the kept head, the filtered
// insertion and the kept tail.
bool ImText::screenEdit(const QString& old, QString& proposed, int& cursor) {
    const int oldLen = static_cast<int>(old.size());
    const int newLen = static_cast<int>(proposed.size());
    int prefix = 0;
    while (prefix < oldLen && prefix < newLen && old[prefix] == proposed[prefix])
        ++prefix;
    int suffix = 0;
    while (suffix < oldLen && suffix < newLen && old[oldLen - 1 - suffix] == proposed[newLen - 1 - suffix])
        ++suffix;
    // The edit ends at the caret: what follows the caret is kept text.
    int s = std::max(0, std::min({suffix, newLen - cursor, oldLen}));
    // The end is fixed first and the beginning gets what remains, so the two cannot overlap. An a
    // typed in front of "aa" gives "aaa" with the caret at 1: prefix and suffix are both 2, s
    // stays 2 and p drops to 0, so the first a is the insertion.
    int p = std::max(0, std::min({prefix, newLen - s, oldLen - s}));
    // A surrogate pair must not be split: if just half of it matches, the whole character counts
    // as inserted.
    if (p > 0 && proposed[p - 1].isHighSurrogate())
        --p;
    if (s > 0 && proposed[newLen - s].isLowSurrogate())
        --s;

    QString head = old.left(p);
    const QString tail = old.right(s);
    QString inserted = proposed.mid(p, newLen - p - s);
    if (inserted.isEmpty())
        return true; // only removed text

    // A sound mark typed after its kana joins it (カ + ﾞ = ガ).
    if (type_ == CharType::FullWidthOnly && isMark(inserted.at(0)) && !head.isEmpty() &&
        !head.back().isSurrogate()) {
        std::string base = codec::toNarrow(QString(head.back()).toUtf8().toStdString());
        std::string joined = codec::toWide(base + QString(inserted.at(0)).toUtf8().toStdString());
        // One character means that kana and mark combine. The kana then moves from the head into
        // the insertion, so that the filter sees both together; otherwise the mark is screened
        // alone.
        if (QString::fromUtf8(joined).size() == 1) {
            inserted = QString::fromUtf8(base) + inserted;
            head.chop(1);
        }
    }

    // Screened whole; an insertion that does not fit is refused whole, never
    // cut into a shorter value that may look right (an address, a number).
    EntryFilterResult r = filterEntry(inserted.toUtf8().toStdString(), type_, -1);
    const QString taken = QString::fromUtf8(r.text);
    // Measured after filtering, because the filter can change the width. With a limit of 10, a
    // head of 6, a tail of 2 and 4 new bytes make 12 and are refused. Removing text has returned
    // above, so a value that is too long can still be shortened.
    if (maxBytes_ > 0 && !taken.isEmpty() && bytesOf(head) + bytesOf(taken) + bytesOf(tail) > maxBytes_) {
        refuse(
            QStringLiteral("「%1」に入力できるのは%2までです。入りきらないため、「%3」は入力しませんでした。")
                .arg(fieldName(), lengthWords(maxBytes_), taken.size() > 20 ? taken.left(20) + "…" : taken));
        return false;
    }
    if (!r.refusal.empty())
        refuse(QString::fromStdString(r.refusal));
    // When some characters are refused the others still go in. When none are left the whole edit
    // is refused, so a selection it would have replaced stays.
    if (taken.isEmpty())
        return false;
    proposed = head + taken + tail;
    cursor = static_cast<int>(head.size() + taken.size());
    return true;
}

void ImText::refuse(const QString& message) {
    QApplication::beep();
    // Told after the edit has ended: the receiver may open windows.
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            if (isVisible())
                QToolTip::showText(mapToGlobal(QPoint(0, height())), message, this, QRect(), 3000);
            Q_EMIT refused(message);
        },
        Qt::QueuedConnection);
}

void ImText::advanceWhenFull(const QString& before) {
    // An unchanged text means an arrow key or a refused edit, neither of which may move the focus.
    if (!autoAdvance_ || maxBytes_ <= 0 || text() == before)
        return;
    // The caret must be at the end, so correcting a character in the middle of a full field does
    // not jump away.
    if (byteLength() >= maxBytes_ && !hasSelectedText() && cursorPosition() == text().size())
        focusNextField(this, true);
}

void ImText::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier) {
        bool next = ((key == Qt::Key_Return || key == Qt::Key_Enter) && (moveKeys_ & MoveOnEnter)) ||
                    (key == Qt::Key_Down && (moveKeys_ & MoveOnDown));
        bool back = key == Qt::Key_Up && (moveKeys_ & MoveBackOnUp);
        if (next || back) {
            event->accept();
            focusNextField(this, next);
            return;
        }
    }
    const QString before = text();
    {
        // The block ends the user edit before the focus moves on, so text that other code sets in
        // this field during the move is not screened as typing.
        UserEdit edit(this);
        QLineEdit::keyPressEvent(event);
    }
    advanceWhenFull(before);
    Q_EMIT keyStroke(key);
}

void ImText::inputMethodEvent(QInputMethodEvent* event) {
    const QString preedit = event->preeditString();
    const QString commit = event->commitString();
    // Conversion replaces the kana in the preedit text, so the last preedit made of kana alone is
    // kept as the reading: かんじ converted to 漢字 is reported as カンジ.
    if (!preedit.isEmpty() && isKanaOnly(preedit.toUtf8().toStdString()))
        kanaPreedit_ = preedit;
    const QString before = text();
    {
        UserEdit edit(this);
        QLineEdit::inputMethodEvent(event);
    }
    if (commit.isEmpty()) {
        if (preedit.isEmpty())
            kanaPreedit_.clear(); // the composition was dropped
        return;
    }
    QString reading = kanaPreedit_;
    // Kana committed without such a preedit are their own reading.
    if (reading.isEmpty() && isKanaOnly(commit.toUtf8().toStdString()))
        reading = commit;
    kanaPreedit_.clear();
    // A commit that was refused changed nothing, so no reading is reported for it.
    if (text() == before)
        return;
    if (!reading.isEmpty())
        Q_EMIT readingCommitted(QString::fromStdString(hiraganaToKatakana(reading.toUtf8().toStdString())));
    advanceWhenFull(before);
}

void ImText::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing the middle button can paste the selection, which is a user edit like typing.
    UserEdit edit(this);
    QLineEdit::mouseReleaseEvent(event);
}

void ImText::dropEvent(QDropEvent* event) {
    UserEdit edit(this);
    QLineEdit::dropEvent(event);
}

void ImText::contextMenuEvent(QContextMenuEvent* event) {
    UserEdit edit(this);
    QLineEdit::contextMenuEvent(event);
}

} // namespace tmv::ui
