#include "sender/window/NumberListEdit.h"

#include <QApplication>
#include <QMimeData>
#include <QTextBlock>
#include <QtTest>

// The web tab's number list as an operator edits it: it keeps a break after
// each comma for its layout, and nothing of it leaves the memo.
namespace {

// What the clipboard and drag and drop hand over, as the memo's own paste
// and copy do (the offscreen platform keeps no clipboard).
struct Memo : NumberListEdit
{
    using NumberListEdit::createMimeDataFromSelection;
    using NumberListEdit::insertFromMimeData;
};

} // namespace

class TestNumberList : public QObject
{
    Q_OBJECT

    // The memo's text with its breaks written "|".
    static QString shown(const NumberListEdit &edit)
    {
        return edit.toPlainText().replace(NumberListEdit::kBreak, QLatin1Char('|'));
    }
    // Lets the memo keep its breaks (after the edit's event has ended).
    static void settle() { QCoreApplication::processEvents(); }

private slots:
    void editing_data()
    {
        QTest::addColumn<QString>("start");   // numbers, set as the program sets them
        QTest::addColumn<int>("cursor");      // where the cursor is put, in the memo's text
        QTest::addColumn<QString>("keys");    // typed; "<" backspace, ">" delete
        QTest::addColumn<QString>("after");   // the memo's text, breaks as "|"
        QTest::addColumn<QString>("numbers"); // what the program reads
        QTest::newRow("a comma typed gets its break") << "123" << 3 << ",45"
                                                      << "123,|45"
                                                      << "123,45";
        QTest::newRow("backspace after a comma takes it and its break") << "1,2" << 3 << "<"
                                                                        << "12"
                                                                        << "12";
        QTest::newRow("delete before a comma takes it and its break") << "1,2" << 1 << ">"
                                                                      << "12"
                                                                      << "12";
        QTest::newRow("a digit deleted leaves the break") << "1,23" << 3 << ">"
                                                          << "1,|3"
                                                          << "1,3";
        QTest::newRow("typed between two numbers") << "1,2" << 3 << "9,"
                                                   << "1,|9,|2"
                                                   << "1,9,2";
        QTest::newRow("two commas") << "" << 0 << "1,,2"
                                    << "1,|,|2"
                                    << "1,,2";
    }
    void editing()
    {
        QFETCH(QString, start);
        QFETCH(int, cursor);
        QFETCH(QString, keys);
        QFETCH(QString, after);
        QFETCH(QString, numbers);
        NumberListEdit edit;
        edit.show();
        edit.setNumbers(start);
        QTextCursor at = edit.textCursor();
        at.setPosition(cursor);
        edit.setTextCursor(at);
        for (const QChar key : keys) {
            if (key == QLatin1Char('<'))
                QTest::keyClick(&edit, Qt::Key_Backspace);
            else if (key == QLatin1Char('>'))
                QTest::keyClick(&edit, Qt::Key_Delete);
            else
                QTest::keyClick(&edit, key.toLatin1());
            settle();
        }
        QCOMPARE(shown(edit), after);
        QCOMPARE(edit.numbers(), numbers);
    }

    // Pasted and copied text goes through the memo without its breaks;
    // undo takes back a typed comma and its break as one.
    void pasteCopyAndUndo()
    {
        Memo edit;
        edit.show();
        edit.setNumbers(QStringLiteral("1"));
        edit.moveCursor(QTextCursor::End);
        QMimeData pasted;
        pasted.setText(QStringLiteral(",2,3"));
        edit.insertFromMimeData(&pasted);
        settle();
        QCOMPARE(shown(edit), QStringLiteral("1,|2,|3"));
        edit.selectAll();
        const std::unique_ptr<QMimeData> copied(edit.createMimeDataFromSelection());
        QCOMPARE(copied->text(), QStringLiteral("1,2,3"));

        edit.setNumbers(QStringLiteral("1,2"));
        edit.moveCursor(QTextCursor::End);
        QTest::keyClick(&edit, ',');
        settle();
        QCOMPARE(shown(edit), QStringLiteral("1,|2,|"));
        edit.undo();
        settle();
        QCOMPARE(shown(edit), QStringLiteral("1,|2"));
    }

    // One press of an arrow key passes a comma and its break.
    void arrowsPassACommaAndItsBreak()
    {
        NumberListEdit edit;
        edit.show();
        edit.setNumbers(QStringLiteral("12,34"));
        edit.moveCursor(QTextCursor::End); // 12,|34 has 6 places: the end is 6
        QTest::keyClick(&edit, Qt::Key_Left);
        QTest::keyClick(&edit, Qt::Key_Left);
        QCOMPARE(edit.textCursor().position(), 4); // after the break, before 3
        QTest::keyClick(&edit, Qt::Key_Left);
        QCOMPARE(edit.textCursor().position(), 2); // before the comma
        QTest::keyClick(&edit, Qt::Key_Right);
        QCOMPARE(edit.textCursor().position(), 4);
    }
};

QTEST_MAIN(TestNumberList)
#include "tst_numberlist.moc"
