#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// A log an operator opens in a spreadsheet: lines of comma-separated
// fields appended to "<name>.csv" in a folder, UTF-8 with a byte order mark
// (spreadsheet programs then open it as Chinese text) and a header line. A
// new file is started each month (the old one keeps its month in its
// name: "<name>-2026-11.csv") and when a file grows past its cap. Writing
// it never fails what it records: a line that cannot be written is
// reported, not thrown.
class CsvLog
{
public:
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

    // `header` without its line break; the file goes into `folder`, or into
    // the data folder when it is empty.
    CsvLog(QString folder, QString name, QByteArray header);

    // Appends the lines (each without its line break) in one write and puts
    // them on the disk; true once they are there.
    bool append(const QList<QByteArray> &lines, const QDateTime &when) noexcept;

    // One field. Outside text a spreadsheet would take for a formula or
    // for something else than text (it begins with =, +, -, @, a tab or a
    // carriage return) keeps a leading apostrophe; a field with a comma, a
    // quotation mark or a line break is quoted.
    static QByteArray field(QString text);
    // A field read back, without the apostrophe that kept it text.
    static QString value(const QString &field);
    // The fields of each line of `bytes` (lines of the file, quoted fields
    // joined again), the header and a partial last line left out.
    static QList<QStringList> fieldsOf(const QByteArray &bytes);
    // The whole lines of the end of a file, `bytes` read from its end:
    // from the first line that begins after a line break with a time
    // ("2026-12-19 10:00:00,"), or all when `wholeFile`.
    static QList<QStringList> linesOfEnd(const QByteArray &bytes, bool wholeFile);

    // Up to the last `bytes` bytes of the current file; `wholeFile` says
    // whether they are all of it.
    QByteArray tail(qint64 bytes, bool *wholeFile = nullptr) const;
    // The log files that may hold lines of `since` or later, oldest first:
    // those kept of that month and after, then the current one.
    QStringList filesSince(const QDateTime &since) const;
    QString filePath() const;

    static inline const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

private:
    void startNewFileIfDue(const QDateTime &when);
    QString folder() const;

    QString m_folder;
    QString m_name;
    QByteArray m_header;
};
