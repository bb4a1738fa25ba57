#pragma once

#include <QString>

#include <memory>

// The spreadsheet application's automation interface, as the member import
// drives it: attach to or start an application, open a workbook in its
// workbook collection, read the cells of a worksheet, quit. Every refused
// operation throws platform::Failure with a clear message.
namespace platform::spreadsheet {

// What a cell stores.
struct CellValue
{
    enum class Kind { Empty, Text, Number, Date, Currency, Boolean, Error };
    Kind kind = Kind::Empty;
    QString text;      // a text's characters; an error's name ("#N/A")
    double number = 0; // a number, date (serial day), currency amount, truth value (0/1)
};

class Worksheet
{
public:
    virtual ~Worksheet() = default;
    virtual void activate() = 0;
    // The text the cell displays (empty for an empty cell, one beyond the
    // sheet's used range, or one whose format hides its value).
    virtual QString text(int row, int column) = 0;
    virtual CellValue value(int row, int column) = 0;
};

class Workbook
{
public:
    virtual ~Workbook() = default;
    // Worksheets counted from 1, in the workbook's order.
    virtual Worksheet &WorkSheets(int index) = 0;
    // Closes the workbook; with saveChanges false nothing is written.
    virtual void Close(bool saveChanges) = 0;
};

class Workbooks
{
public:
    virtual ~Workbooks() = default;
    virtual void Open(const QString &path) = 0;
    virtual int Count() = 0;
    // The open workbooks counted from 1, in the order they were opened.
    virtual Workbook &Item(int index) = 0;
};

class Application
{
public:
    virtual ~Application() = default;
    virtual Workbooks &WorkBooks() = 0;
    virtual void Quit() = 0;
};

// Where applications come from, by program identifier ("Excel.Application").
class AutomationServers
{
public:
    virtual ~AutomationServers() = default;
    // The running instance; throws Failure when none runs.
    virtual std::shared_ptr<Application> attach(const QString &programId) = 0;
    // A new instance; throws Failure when it cannot be created.
    virtual std::shared_ptr<Application> start(const QString &programId) = 0;
};

// The servers in use: the embedded workbook application unless a test
// installed its own.
AutomationServers &automationServers();
void setAutomationServersForTesting(AutomationServers *replacement);

} // namespace platform::spreadsheet
