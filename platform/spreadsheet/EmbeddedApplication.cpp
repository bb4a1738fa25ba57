// The embedded workbook application: the automation interface over
// workbooks loaded from files in this process, so the import needs no
// office suite. It never runs as a shared instance: attaching finds none.

#include "platform/core/Failure.h"
#include "platform/spreadsheet/Automation.h"
#include "platform/spreadsheet/WorkbookData.h"

#include <QFileInfo>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace platform::spreadsheet {
namespace {

// Owns its cells but only refers to the workbook's strings, formats and date system, so it must
// not outlive the WorkbookFile that the EmbeddedWorkbook holds.
class EmbeddedWorksheet : public Worksheet
{
public:
    EmbeddedWorksheet(const WorkbookData &book, SheetData sheet) : m_book(book), m_sheet(std::move(sheet)) {}

    void activate() override {}

    QString text(int row, int column) override
    {
        if (!inRange(row, column))
            return QString();
        return m_sheet.text(static_cast<std::uint32_t>(row), static_cast<std::uint16_t>(column), m_book.strings, m_book.formats,
                            m_book.date1904);
    }

    CellValue value(int row, int column) override
    {
        if (!inRange(row, column))
            return CellValue();
        return m_sheet.value(static_cast<std::uint32_t>(row), static_cast<std::uint16_t>(column), m_book.strings, m_book.formats);
    }

private:
    // Checked before the casts to unsigned: column 65537 would otherwise wrap to 1 and show
    // another cell. Rows need no upper bound here, as a positive int fits 32 bits.
    static bool inRange(int row, int column) { return row >= 1 && column >= 1 && column <= 65535; }

    const WorkbookData &m_book;
    SheetData m_sheet;
};

class EmbeddedWorkbook : public Workbook
{
public:
    EmbeddedWorkbook(std::unique_ptr<WorkbookFile> file, std::function<void(EmbeddedWorkbook *)> onClose)
        : m_file(std::move(file))
        , m_onClose(std::move(onClose))
    {}

    // A worksheet's cells are read when it is first asked for.
    Worksheet &WorkSheets(int index) override
    {
        if (index >= 1) {
            const auto loaded = m_sheets.find(index);
            if (loaded != m_sheets.end())
                return loaded->second;
            // Callers count sheets from 1, readSheet from 0. Without such a sheet nothing is
            // stored and control falls through to the throw, as it does for an index below 1. Map
            // nodes do not move, so a Worksheet handed out earlier stays valid while others load.
            if (std::optional<SheetData> sheet = m_file->readSheet(static_cast<std::size_t>(index - 1)))
                return m_sheets.try_emplace(index, m_file->data(), std::move(*sheet)).first->second;
        }
        throw Failure(QStringLiteral("工作簿中没有第 %1 个工作表").arg(index));
    }

    // The callback makes the collection destroy this workbook, so neither it nor a worksheet taken
    // from it may be used after the call.
    void Close(bool) override { m_onClose(this); } // nothing is ever written

private:
    std::unique_ptr<WorkbookFile> m_file;
    std::map<int, EmbeddedWorksheet> m_sheets;
    std::function<void(EmbeddedWorkbook *)> m_onClose;
};

// Owns the open workbooks. Each one's close callback holds this object's address, so the
// collection must stay where it is while a workbook is open.
class EmbeddedWorkbooks : public Workbooks
{
public:
    void Open(const QString &path) override
    {
        // The file is opened before anything is added, so a failure leaves the collection and its
        // count as they were.
        m_books.push_back(std::make_unique<EmbeddedWorkbook>(openWorkbook(QFileInfo(path).absoluteFilePath()),
                                                             [this](EmbeddedWorkbook *book) { remove(book); }));
    }
    int Count() override { return static_cast<int>(m_books.size()); }
    Workbook &Item(int index) override
    {
        if (index < 1 || index > Count())
            throw Failure(QStringLiteral("没有第 %1 个打开的工作簿").arg(index));
        return *m_books[static_cast<std::size_t>(index - 1)];
    }
    void clear() { m_books.clear(); }

private:
    // Finds the workbook by address, since positions shift: once the first of three is closed, the
    // former Item(2) is Item(1).
    void remove(EmbeddedWorkbook *book)
    {
        for (auto it = m_books.begin(); it != m_books.end(); ++it) {
            if (it->get() == book) {
                m_books.erase(it);
                return;
            }
        }
    }

    // Held by pointer so that a Workbook keeps its address when the vector grows or closes a gap.
    std::vector<std::unique_ptr<EmbeddedWorkbook>> m_books;
};

class EmbeddedApplication : public Application
{
public:
    Workbooks &WorkBooks() override
    {
        if (m_quit)
            throw Failure(QStringLiteral("电子表格程序已退出"));
        return m_workbooks;
    }
    void Quit() override
    {
        // Destroys the open workbooks unsaved, which ends the references callers hold to them;
        // from then on WorkBooks() throws.
        m_workbooks.clear();
        m_quit = true;
    }

private:
    EmbeddedWorkbooks m_workbooks;
    bool m_quit = false;
};

class EmbeddedServers : public AutomationServers
{
public:
    std::shared_ptr<Application> attach(const QString &programId) override
    {
        throw Failure(QStringLiteral("没有正在运行的 %1").arg(programId));
    }
    std::shared_ptr<Application> start(const QString &programId) override
    {
        if (programId != QLatin1String("Excel.Application"))
            throw Failure(QStringLiteral("无法启动 %1").arg(programId));
        // Each start gives a separate application with its own, empty workbook collection; the
        // caller's shared_ptr keeps it alive.
        return std::make_shared<EmbeddedApplication>();
    }
};

// Returns the pointer itself by reference, so that one function serves both to read and to set it.
// Null means the embedded servers.
AutomationServers *&installed()
{
    static AutomationServers *current = nullptr;
    return current;
}

} // namespace

AutomationServers &automationServers()
{
    static EmbeddedServers embedded;
    return installed() ? *installed() : embedded;
}

// Takes no ownership: the replacement must live until another call replaces it, and null brings
// the embedded servers back.
void setAutomationServersForTesting(AutomationServers *replacement)
{
    installed() = replacement;
}

} // namespace platform::spreadsheet
