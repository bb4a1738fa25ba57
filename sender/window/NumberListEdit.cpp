#include "sender/window/NumberListEdit.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>

namespace {

constexpr QChar kComma = QLatin1Char(',');

// `text` with exactly one break after each comma and none elsewhere; the
// position `cursor` (into `text`) is carried over into the result.
QString normalised(const QString &text, int &cursor)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    int mapped = -1;
    for (int i = 0; i < text.size(); ++i) {
        if (i == cursor)
            mapped = int(out.size());
        const QChar c = text.at(i);
        if (c == NumberListEdit::kBreak)
            continue;
        out += c;
        if (c == kComma)
            out += NumberListEdit::kBreak;
    }
    cursor = mapped < 0 ? int(out.size()) : mapped;
    // A cursor right after a comma goes after its break.
    if (cursor > 0 && cursor < out.size() && out.at(cursor) == NumberListEdit::kBreak)
        ++cursor;
    return out;
}

} // namespace

NumberListEdit::NumberListEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    // Breaks at word boundaries: after each comma's break, never inside a
    // number.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    connect(document(), &QTextDocument::contentsChange, this, &NumberListEdit::noteChange);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &NumberListEdit::stepOverBreak);
}

QString NumberListEdit::withBreaks(const QString &numbers)
{
    int cursor = 0;
    return normalised(numbers, cursor);
}

QString NumberListEdit::numbers() const
{
    return toPlainText().remove(kBreak);
}

void NumberListEdit::setNumbers(const QString &numbers)
{
    m_keeping = true;
    setPlainText(withBreaks(numbers));
    m_keeping = false;
    m_from = m_to = -1;
}

QMimeData *NumberListEdit::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    data->setText(textCursor().selection().toPlainText().remove(kBreak));
    return data;
}

void NumberListEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // In one step, breaks and all.
    textCursor().insertText(withBreaks(source->text()));
    ensureCursorVisible();
}

void NumberListEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        // What is undone or redone had its breaks already.
        m_keeping = true;
        QPlainTextEdit::keyPressEvent(event);
        m_keeping = false;
        return;
    }
    QTextCursor cursor = textCursor();
    if (!isReadOnly() && event->text() == QString(kComma)) {
        cursor.insertText(QString(kComma) + kBreak);
        setTextCursor(cursor);
        return;
    }
    const int at = cursor.position();
    QTextDocument *doc = document();
    const bool backOverComma = event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier && at >= 2
        && doc->characterAt(at - 1) == kBreak && doc->characterAt(at - 2) == kComma;
    const bool deleteComma = event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier
        && doc->characterAt(at) == kComma && doc->characterAt(at + 1) == kBreak;
    if (!isReadOnly() && !cursor.hasSelection() && (backOverComma || deleteComma)) {
        cursor.setPosition(backOverComma ? at - 2 : at);
        cursor.setPosition(backOverComma ? at : at + 2, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        setTextCursor(cursor);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void NumberListEdit::noteChange(int position, int removed, int added)
{
    if (m_keeping)
        return;
    const bool first = m_from < 0;
    m_removedAt = first && added == 0 && removed > 0;
    m_from = first ? position : qMin(m_from, position);
    m_to = first ? position + added : qMax(m_to, position + added);
    if (!m_due) {
        // Once the edit is done: the document is not changed while it
        // reports a change.
        m_due = true;
        QTimer::singleShot(0, this, [this] { keepBreaks(); });
    }
}

void NumberListEdit::keepBreaks()
{
    m_due = false;
    if (m_from < 0)
        return;
    QTextDocument *doc = document();
    const int end = doc->characterCount() - 1; // without the final paragraph separator
    // One character more on each side, and a range that never starts at a
    // break nor ends at a comma: a comma and its break are seen together.
    int from = qBound(0, m_from - 1, end);
    int to = qBound(0, m_to + 1, end);
    if (from > 0 && doc->characterAt(from) == kBreak)
        --from;
    if (to < end && to > 0 && doc->characterAt(to - 1) == kComma)
        ++to;
    const bool removedOnly = m_removedAt;
    const int removedAt = m_from;
    m_from = m_to = -1;

    QTextCursor range(doc);
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    QString text = range.selectedText();
    // A comma whose break was deleted (backspace after a comma) goes with
    // it: that is the character the operator meant.
    const QTextCursor current = textCursor();
    int cursor = current.position() - from;
    const bool cursorInside = cursor >= 0 && cursor <= to - from && !current.hasSelection();
    if (removedOnly) {
        const int at = removedAt - from; // the comma would be just before
        if (at >= 1 && at <= text.size() && text.at(at - 1) == kComma && (at == text.size() || text.at(at) != kBreak)) {
            text.remove(at - 1, 1);
            if (cursor >= at)
                --cursor;
        }
    }
    const QString kept = normalised(text, cursor);
    if (kept == range.selectedText())
        return;
    m_keeping = true;
    range.joinPreviousEditBlock();
    range.insertText(kept);
    range.endEditBlock();
    m_keeping = false;
    if (cursorInside) {
        QTextCursor moved = textCursor();
        moved.setPosition(from + cursor);
        setTextCursor(moved);
    }
}

void NumberListEdit::stepOverBreak()
{
    // The cursor never rests between a comma and its break: one press of
    // an arrow key passes both.
    QTextCursor cursor = textCursor();
    const int position = cursor.position();
    if (position > 0 && document()->characterAt(position) == kBreak && document()->characterAt(position - 1) == kComma) {
        const int to = position < m_lastCursor ? position - 1 : position + 1;
        cursor.setPosition(to, cursor.hasSelection() ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        m_lastCursor = to;
        setTextCursor(cursor);
        return;
    }
    m_lastCursor = position;
}
