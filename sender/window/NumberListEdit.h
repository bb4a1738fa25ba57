#pragma once

#include <QPlainTextEdit>

// The web tab's number list: one long line of numbers and commas (a shop's
// 21,667 numbers are some 260,000 characters), wrapped after its commas and
// never inside a number. Unicode's line breaking allows no break after a
// comma between digits, so the memo keeps a zero-width space after each
// comma, where the layout may break: a line of such breaks lays out in one
// pass, as fast as breaking anywhere. The spaces are the memo's own (a
// screen reader passes over them): its numbers() and what is copied or
// dragged out of it are without them; what is typed, pasted or deleted is
// kept in that form, a comma and its space going as one.
class NumberListEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr QChar kBreak = QChar(0x200B);

    explicit NumberListEdit(QWidget *parent = nullptr);

    // The list as typed, without the memo's own breaks.
    QString numbers() const;
    void setNumbers(const QString &numbers);

    // A list with a break after each comma.
    static QString withBreaks(const QString &numbers);

protected:
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;
    // A typed comma comes with its break, and Backspace or Delete takes a
    // comma with its break, each one step to undo.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void noteChange(int position, int removed, int added);
    void keepBreaks();
    void stepOverBreak();

    bool m_keeping = false;
    bool m_due = false;
    int m_from = -1; // the document positions changed since the breaks were kept
    int m_to = -1;
    bool m_removedAt = false; // the last change only removed, at m_from
    int m_lastCursor = 0;
};
