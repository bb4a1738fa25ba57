#pragma once

#include "platform/core/WriteIniValue.h"
#include "sender/settings/SendLimits.h"

#include <QString>

#include <functional>

class QObject;

namespace platform {
class SecretStore;
struct SecretLookup;
} // namespace platform

// Ostrel's settings values and the routines that load and store them.

struct TSenderSettings
{
    QString MsmPor;      // modem port, as text
    QString account;     // gateway account
    QString psw;         // gateway password
    QString wsdl;        // gateway endpoint URL
    QString xlsfilePath; // member workbook
    // Section [Limits]: the SIMs' budgets and the sending hours, and the
    // values refused there (named once, in words, at the show).
    SendLimits limits;
    QStringList limitProblems;
};

// Loaded once, by the window's show sequence.
extern TSenderSettings SenderSettings;

inline const QString kSettingsFileName = QStringLiteral("msm.ini");
inline const QString kSettingsSection = QStringLiteral("InitParams");
// The keys of section InitParams. The port key is spelled without a final
// "t"; a line "MsmPort=" is not read.
namespace SenderKey {
inline const QString MsmPor = QStringLiteral("MsmPor");
inline const QString account = QStringLiteral("account");
inline const QString psw = QStringLiteral("psw");
inline const QString wsdl = QStringLiteral("wsdl");
inline const QString xlsfilePath = QStringLiteral("xlsfilePath");
} // namespace SenderKey
inline const QString kDefaultWorkbook = QStringLiteral("Xls/会员记录.xls");
// The entry of the protected storage that holds the gateway password.
inline const QString kSecretService = QStringLiteral("Ostrel");
inline const QString kPasswordEntry = QStringLiteral("gateway-password");

// With mode 1, reads the five keys of section InitParams of the file at
// `path` into SenderSettings, the password as the file's plain "psw", and
// section Limits (a value absent or refused takes its default). Never
// fails.
void ReadSenderSettings(const QString &path, int mode);

// Takes what the secret store found for the password: its entry wins over
// the file's plain value, which stays when the store has none or could not
// be asked. Returns the store's reason in that last case, else empty.
QString UseStoredPassword(const platform::SecretLookup &lookup);

// Puts the password into the store and writes "psw" empty, so that no plain
// password stays in msm.ini. A failed store write throws and leaves "psw"
// as it was.
void SavePassword(platform::SecretStore &store, const QString &password);

// The same without waiting for the store, for the window's thread: `done`
// runs on `context`'s thread (which writes msm.ini) once the store has
// answered, with an empty problem when the store holds the password and
// "psw" is written empty, else the message: the store's reason, and "psw"
// as it was, or why msm.ini could not be written. When the context is gone
// by then, "psw" stays as it was; the store's entry wins over it anyway.
void SavePasswordLater(platform::SecretStore &store, const QString &password, QObject *context,
                       std::function<void(const QString &problem)> done);

using platform::WriteIniValue;

// When SenderSettings.xlsfilePath is empty or names no file, points it at
// the default workbook in the data folder and writes that back to msm.ini.
void ApplyWorkbookFallback();

// Imports the numbers of the marked members of the workbook into `numbers`,
// joined by ","; leaves `numbers` as it was and throws on any failure.
void LoadMemberNumbers(bool headerRow, const QString &workbookPath, QString &numbers);
