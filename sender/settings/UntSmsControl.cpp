#include "sender/settings/UntSmsControl.h"

#include "platform/core/AnsiText.h"
#include "platform/core/Failure.h"
#include "platform/core/IniFile.h"
#include "platform/core/ProgramFolder.h"
#include "platform/secrets/SecretStore.h"
#include "platform/spreadsheet/Automation.h"

#include <QFileInfo>

TSenderSettings SenderSettings;

void ReadSenderSettings(const QString &path, int mode)
{
    const platform::IniFile ini(path);
    if (mode != 1)
        return;
    const auto read = [&](const QString &key) { return ini.readString(kSettingsSection, key); };
    SenderSettings.MsmPor = read(SenderKey::MsmPor);
    SenderSettings.account = read(SenderKey::account);
    SenderSettings.psw = read(SenderKey::psw);
    SenderSettings.wsdl = read(SenderKey::wsdl);
    SenderSettings.xlsfilePath = read(SenderKey::xlsfilePath);
    const ReadLimits limits = readLimits(ini);
    SenderSettings.limits = limits.limits;
    SenderSettings.limitProblems = limits.problems;
}

QString UseStoredPassword(const platform::SecretLookup &lookup)
{
    if (lookup.secret)
        SenderSettings.psw = *lookup.secret;
    return lookup.problem;
}

void ApplyWorkbookFallback()
{
    if (SenderSettings.xlsfilePath.isEmpty() || !QFileInfo(SenderSettings.xlsfilePath).isFile()) {
        SenderSettings.xlsfilePath = platform::dataFile(kDefaultWorkbook);
        WriteIniValue(kSettingsFileName, kSettingsSection, SenderKey::xlsfilePath, SenderSettings.xlsfilePath);
    }
}

void SavePassword(platform::SecretStore &store, const QString &password)
{
    store.write(kPasswordEntry, password);
    WriteIniValue(kSettingsFileName, kSettingsSection, SenderKey::psw, QString());
}

void SavePasswordLater(platform::SecretStore &store, const QString &password, QObject *context,
                       std::function<void(const QString &problem)> done)
{
    store.writeLater(kPasswordEntry, password, context, [done = std::move(done)](const QString &problem) {
        if (!problem.isEmpty()) {
            done(problem);
            return;
        }
        // Only now that the store holds the password, and on the thread
        // that writes msm.ini's other keys, so that no write of the file
        // overtakes another.
        try {
            WriteIniValue(kSettingsFileName, kSettingsSection, SenderKey::psw, QString());
        } catch (const platform::Failure &failure) {
            done(failure.message());
            return;
        }
        done(QString());
    });
}

namespace {

const QString kSpreadsheetProgram = QStringLiteral("Excel.Application");

// A cell text as the window holds text: in code page 936, "?" for what it
// cannot hold.
QString inCodePage(const QString &text)
{
    return platform::ansi::toUnicode(platform::ansi::fromUnicode(text));
}

QString kindName(platform::spreadsheet::CellValue::Kind kind)
{
    using Kind = platform::spreadsheet::CellValue::Kind;
    switch (kind) {
    case Kind::Empty: return QStringLiteral("空白");
    case Kind::Text: return QStringLiteral("文本");
    case Kind::Number: return QStringLiteral("数字");
    case Kind::Date: return QStringLiteral("日期");
    case Kind::Currency: return QStringLiteral("货币");
    case Kind::Boolean: return QStringLiteral("逻辑值");
    case Kind::Error: return QStringLiteral("错误值");
    }
    return QString();
}

} // namespace

void LoadMemberNumbers(bool headerRow, const QString &workbookPath, QString &numbers)
{
    using namespace platform::spreadsheet;
    QString list;
    std::shared_ptr<Application> application;
    bool startedHere = false;
    try {
        application = automationServers().attach(kSpreadsheetProgram);
    } catch (...) {
        application = automationServers().start(kSpreadsheetProgram);
        startedHere = true;
    }

    Workbook *opened = nullptr;
    // The end step runs in every case: an application started here is told
    // to quit; in one that was already running, only the workbook opened
    // here is closed, unsaved, and the operator's own workbooks stay.
    const auto end = [&] {
        if (startedHere)
            application->Quit();
        else if (opened)
            opened->Close(false);
    };
    try {
        Workbooks &books = application->WorkBooks();
        books.Open(workbookPath);
        opened = &books.Item(books.Count());
        Worksheet &sheet = opened->WorkSheets(1);
        sheet.activate();
        for (int row = headerRow ? 2 : 1;; ++row) {
            if (sheet.text(row, 1).isEmpty())
                break;
            if (sheet.text(row, 2).isEmpty())
                break;
            if (sheet.text(row, 9).isEmpty())
                continue;
            const CellValue number = sheet.value(row, 1);
            if (number.kind != CellValue::Kind::Text)
                throw platform::Failure(
                    QStringLiteral("会员记录第 %1 行的手机号码不是文本 (是%2)").arg(row).arg(kindName(number.kind)));
            list += inCodePage(number.text) + QLatin1Char(',');
        }
        list.chop(1);
    } catch (...) {
        try {
            end();
        } catch (...) {
            // The failure that ended the import is the one passed on.
        }
        throw;
    }
    end();
    numbers = list;
}
