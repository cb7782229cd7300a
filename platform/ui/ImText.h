// The suite's text entry field (in place of the ImText control of the forms).
//
// - MaxLength counts code page 932 bytes (a full-width character 2, a
//   half-width kana 1; 0 = no limit). A typed, pasted, dropped or input-method
//   text that would not fit is refused whole, never cut into a shorter value:
//   the user hears a beep and the reason beside the field names the field (by
//   its accessible name, else the label on its left or above it) and its
//   length. PutText cuts what the program made up, saying where.
// - The character type converts what it can (full-width-only boxes make
//   half-width letters and kana full-width, ｶﾞ becoming ガ; half-width-only and
//   digit boxes make full-width forms half-width) and refuses the rest, as it
//   refuses every character code page 932 cannot hold: the user hears a beep
//   and sees the reason beside the field (signal `refused`).
// - Text set by the program with SetText / setText is taken as it is (values
//   read back from the database); text the program makes up for the user
//   (the automatic reading, look-ups) goes through PutText, which screens it
//   exactly as typing would.
// - Enter and Down move to the next field, Up to the previous one (setMoveKeys
//   changes that); with autoAdvance the field moves on by itself when it is full.
// - `keyStroke` is emitted once per key after the key has acted on the text
//   (the screens pass it to SP_AutoTabWhenFull); `readingCommitted` reports the
//   reading, in full-width katakana, of each text the input method commits.
//
// The properties the screens use carry their names: Text, MaxLength, SelStart
// (the start of the selection, or the caret when nothing is selected, as a
// CP932 byte offset from the start, so that it compares with MaxLength),
// CursorPosition (SelStart + 1) and Tag ("IN" marks an input field).
#pragma once

#include "platform/ui/EntryFilter.h"
#include "platform/ui/FunctionKeys.h"

#include <QLineEdit>

namespace tmv::ui {

class ImText : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(int MaxLength READ MaxLength WRITE SetMaxLength)
    Q_PROPERTY(int SelStart READ SelStart WRITE SetSelStart)
    Q_PROPERTY(int CursorPosition READ CursorPosition WRITE SetCursorPosition)
    Q_PROPERTY(QString Tag READ Tag WRITE SetTag)

public:
    explicit ImText(QWidget* parent = nullptr);
    ~ImText() override;

    QString Text() const { return text(); }
    void SetText(const QString& text);
    // Sets the text as if the user had typed it into the empty field: the
    // character type converts what it can, characters code page 932 cannot
    // hold (and others the type refuses) are left out with the beep and the
    // reason beside the field, and the text is cut at MaxLength with a
    // reason saying where. Answers true when the whole text was taken
    // unchanged.
    bool PutText(const QString& text);
    int MaxLength() const { return maxBytes_; }
    void SetMaxLength(int bytes);
    int SelStart() const;
    void SetSelStart(int bytes);
    int CursorPosition() const { return SelStart() + 1; }
    void SetCursorPosition(int position) { SetSelStart(position - 1); }
    QString Tag() const { return tag_; }
    void SetTag(const QString& tag) { tag_ = tag; }

    CharType charType() const { return type_; }
    void setCharType(CharType type);
    bool autoAdvance() const { return autoAdvance_; }
    void setAutoAdvance(bool on) { autoAdvance_ = on; }
    int moveKeys() const { return moveKeys_; }
    void setMoveKeys(int keys) { moveKeys_ = keys; }

    // CP932 byte width of the text.
    int byteLength() const;
    // The field as its messages name it: the accessible name, else the text
    // of the nearest label on its left (or above it), else "この欄".
    QString fieldName() const;

Q_SIGNALS:
    void keyStroke(int key);
    void readingCommitted(const QString& reading);
    void refused(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class ImTextValidator;
    class UserEdit;

    // Screens one edit of the user (old -> proposed); answers false when
    // nothing of it can be taken.
    bool screenEdit(const QString& old, QString& proposed, int& cursor);
    void refuse(const QString& message);
    void advanceWhenFull(const QString& before);

    int maxBytes_ = 0;
    CharType type_ = CharType::Any;
    bool autoAdvance_ = false;
    int moveKeys_ = MoveOnEnter | MoveOnDown | MoveBackOnUp;
    QString tag_;
    QString accepted_;  // the text before the edit being screened
    int userEdits_ = 0; // > 0 while an edit of the user is under way
    QString kanaPreedit_;
};

} // namespace tmv::ui
