#include "sender/UntSms.h"

#include "platform/core/AnsiText.h"
#include "platform/core/Failure.h"
#include "platform/core/ProgramFolder.h"
#include "platform/core/StrToInt.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/HandlerBinding.h"
#include "sender/Service.h"
#include "sender/UntSmsControl.h"

#include "ui_UntSms.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTextOption>

#include <limits>

namespace {

const QString kWorkbookFilter = QStringLiteral("会员记录工作簿 (*.xls)");
constexpr int kMessageLimit = 70; // bytes in code page 936
constexpr int kModemBaud = 9600;
const QString kSendingText = QStringLiteral("发送中,请不要重复点击");
const QString kImportingText = QStringLiteral("正在导入会员记录…");
const QString kSendWhileImportingText = QStringLiteral("正在导入会员记录, 请导入完成后再发送!");

// The vendor identification handed to the modem library; set by the build.
#ifndef OSTREL_SMS_VENDOR
#define OSTREL_SMS_VENDOR "Ostrel"
#endif
constexpr const char *kSmsVendor = OSTREL_SMS_VENDOR;

QString trimmedText(const QLineEdit *edit)
{
    return platform::ansi::trimmed(edit->text());
}

} // namespace

Tsmsdp::Tsmsdp(platform::SecretStore &passwordStore, SmsLibrary sms, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                  | Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui::smsdp>())
    , m_passwordStore(passwordStore)
    , m_sms(std::move(sms))
{
    ui->setupUi(this);
    move(314, 118);
    sizeAutoSizeLabels();
    setUpNumberLists();
    HTTPRIO1.setCredentialPrompt(&m_credentialDialog);
    bindHandlers();
}

Tsmsdp::~Tsmsdp() = default;

void Tsmsdp::sizeAutoSizeLabels()
{
    // Labels that are not of fixed size fit themselves to their text.
    for (QLabel *label : findChildren<QLabel *>()) {
        if (label->property("autoSize").toBool())
            label->adjustSize();
    }
}

void Tsmsdp::setUpNumberLists()
{
    m_numberListDescriptions = {ui->Edit3->accessibleDescription(), ui->emobno->accessibleDescription()};
    // A shop's member list is one line of some ten thousand numbers joined
    // by commas: no room for a line edit's default cap of 32767 characters.
    ui->Edit3->setMaxLength(std::numeric_limits<int>::max());
    // Such a line holds no place where a line may break by the rules for
    // words, and Qt's layout looks for one across the whole rest of the
    // line at every line it wraps: quadratic in the list's length (seconds
    // for 21,000 numbers). Wrapping anywhere breaks a line of numbers at the
    // same places, the memo's right edge, in one pass.
    ui->emobno->setWordWrapMode(QTextOption::WrapAnywhere);
    // Every edit lays the whole line out again. Digits and commas need no
    // shaping, and a fixed direction spares the scan for right-to-left text.
    QTextOption option = ui->emobno->document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    ui->emobno->document()->setDefaultTextOption(option);
    ui->Edit3->setLayoutDirection(Qt::LeftToRight);
    for (QWidget *list : {static_cast<QWidget *>(ui->Edit3), static_cast<QWidget *>(ui->emobno)}) {
        QFont font = list->font();
        font.setStyleStrategy(QFont::PreferNoShaping);
        list->setFont(font);
    }
}

void Tsmsdp::showNumberListsImporting(bool importing)
{
    // While the members are read the lists are no one's to edit; they say
    // why they are empty.
    ui->Edit3->setReadOnly(importing);
    ui->emobno->setReadOnly(importing);
    ui->Edit3->setPlaceholderText(importing ? kImportingText : QString());
    ui->emobno->setPlaceholderText(importing ? kImportingText : QString());
    // A screen reader does not read a placeholder: the lists' descriptions
    // say it meanwhile.
    ui->Edit3->setAccessibleDescription(importing ? kImportingText : m_numberListDescriptions.first);
    ui->emobno->setAccessibleDescription(importing ? kImportingText : m_numberListDescriptions.second);
}

bool Tsmsdp::refusedWhileImporting()
{
    if (!m_memberImport.running())
        return false;
    platform::showInformationBox(this, kSendWhileImportingText);
    return true;
}

void Tsmsdp::bindHandlers()
{
    platform::bindClick(ui->Button1, this, &Tsmsdp::Button1Click);
    platform::bindClick(ui->Button2, this, &Tsmsdp::Button2Click);
    platform::bindClick(ui->Button3, this, &Tsmsdp::Button3Click);
    connect(ui->Memo1, &QPlainTextEdit::textChanged, this, [this] { platform::runGuarded(this, [this] { Memo1Change(); }); });
    platform::bindClick(ui->Button6, this, &Tsmsdp::Button6Click);
    connect(ui->econtent, &QPlainTextEdit::textChanged, this,
            [this] { platform::runGuarded(this, [this] { econtentChange(); }); });
    platform::bindClick(ui->LbButton2, this, &Tsmsdp::LbButton2Click);
    platform::bindClick(ui->LbButton3, this, &Tsmsdp::LbButton3Click);
    platform::bindClick(ui->Button4, this, &Tsmsdp::Button4Click);
}

void Tsmsdp::showEvent(QShowEvent *event)
{
    // A show by the program, not a restore by the window system.
    if (!event->spontaneous())
        platform::runGuarded(this, [this] { FormShow(); });
    QWidget::showEvent(event);
}

void Tsmsdp::resizeEvent(QResizeEvent *event)
{
    // The tab control widens with the window; its height never changes.
    ui->PageControl1->resize(width(), ui->PageControl1->height());
    QWidget::resizeEvent(event);
}

void Tsmsdp::FormShow()
{
    m_showSequenceRunning = true;
    try {
        LoadSettingsIntoWindow(); // the member import goes on after it
    } catch (...) {
        m_showSequenceRunning = false;
        throw;
    }
}

void Tsmsdp::membersImported(const MemberListImport::Outcome &outcome)
{
    // A failure leaves both lists empty, without a box. The lists' tooltip
    // tells why, for an operator wondering where the members are.
    const QString why = outcome.problem.isEmpty() ? QString() : QStringLiteral("会员记录没有导入: ") + outcome.problem;
    ui->Edit3->setText(outcome.numbers);
    ui->emobno->setPlainText(outcome.numbers);
    ui->Edit3->setToolTip(why);
    ui->emobno->setToolTip(why);
    showNumberListsImporting(false);
    // A window closed meanwhile needs no balance.
    if (isVisible())
        platform::runGuarded(this, [this] { ShowBalance(); });
    m_showSequenceRunning = false;
}

void Tsmsdp::LoadSettingsIntoWindow()
{
    ModemConnected = false;
    Sending = false;

    QString storeProblem;
    ReadSenderSettings(platform::programFolder() + kSettingsFileName, 1, m_passwordStore, &storeProblem);

    ui->portEdit->setText(SenderSettings.MsmPor);
    ui->MsmPort->setText(SenderSettings.MsmPor);
    ui->accountEdit->setText(SenderSettings.account);
    ui->euid->setText(SenderSettings.account);
    ui->PswEdit->setText(SenderSettings.psw);
    ui->epwd->setText(SenderSettings.psw);
    ui->WebServiceEdit->setText(SenderSettings.wsdl);
    ui->service_url->setText(SenderSettings.wsdl);
    ui->xlsfilePath->setText(SenderSettings.xlsfilePath);

    // The password came from the file; the operator learns why the store
    // could not be asked.
    if (!storeProblem.isEmpty())
        platform::showErrorBox(this, storeProblem);

    // Workbook fallback. The edit keeps the value read from the file.
    if (SenderSettings.xlsfilePath.isEmpty() || !QFileInfo(SenderSettings.xlsfilePath).isFile()) {
        SenderSettings.xlsfilePath = platform::programFile(kDefaultWorkbook);
        WriteIniValue(kSettingsFileName, kSettingsSection, SenderKey::xlsfilePath, SenderSettings.xlsfilePath);
    }

    // Member import, off the window's thread: the window shows meanwhile,
    // and the sequence goes on when the lists are filled.
    showNumberListsImporting(true);
    m_memberImport.start(SenderSettings.xlsfilePath,
                         [this](const MemberListImport::Outcome &outcome) { membersImported(outcome); });
}

QString Tsmsdp::memo1Text() const
{
    return platform::ansi::memoText(ui->Memo1->toPlainText());
}

void Tsmsdp::Button1Click()
{
    const int port = platform::StrToInt(ui->MsmPort->text());
    char *chip = nullptr;
    int reserved = 0;
    QByteArray chipText;
    QString reason;
    const int connected = m_calls.run(
        [&] {
            const int result = m_sms.Sms_Connection(kSmsVendor, port, kModemBaud, &chip, &reserved);
            // The description stays the library's: copy it at once.
            chipText = chip ? QByteArray(chip) : QByteArray();
            reason = lastLibraryError();
            return result;
        },
        platform::BackgroundCalls::Input::Held);
    if (connected != 0) {
        ui->Label3->setText(QStringLiteral("连接成功,芯片为:") + platform::ansi::toUnicode(chipText) + QStringLiteral("!"));
        ui->Label3->setToolTip(QString());
        ModemConnected = true;
    } else {
        ui->Label3->setText(QStringLiteral("连接失败!"));
        // Why, where the library tells it.
        ui->Label3->setToolTip(reason);
        ModemConnected = false;
    }
}

QString Tsmsdp::lastLibraryError() const
{
    if (!m_sms.Sms_LastError)
        return QString();
    const char *reason = m_sms.Sms_LastError();
    return reason ? platform::ansi::toUnicode(QByteArray(reason)) : QString();
}

void Tsmsdp::Button2Click()
{
    m_calls.run([&] { m_sms.Sms_Disconnection(); }, platform::BackgroundCalls::Input::Held);
    ModemConnected = false;
    ui->Label3->setText(QStringLiteral("已断开!"));
}

void Tsmsdp::Button3Click()
{
    if (refusedWhileImporting())
        return;
    if (platform::ansi::byteLength(memo1Text()) > kMessageLimit) {
        platform::showInformationBox(this, QStringLiteral("短信内容不能大于70!"));
        return;
    }
    if (!ModemConnected || Sending) {
        platform::showInformationBox(this, QStringLiteral("请先连接!"));
        return;
    }
    Sending = true;
    m_stopRequested = false;
    ui->Label17->setText(kSendingText);
    SendViaModem(ui->Edit3->text());
    Sending = false;
    ui->Label17->setText(QStringLiteral("发送完成"));
    // The operator closed the window during the run and confirmed.
    if (m_stopRequested)
        close();
}

namespace {

// The items of a number list, as the send run takes them: everything before
// each ASCII comma, and what follows the last one unless it is empty.
QStringList numberItems(const QString &numbers)
{
    QStringList items;
    QString remaining = numbers;
    for (qsizetype comma; (comma = remaining.indexOf(QLatin1Char(','))) >= 0;) {
        items << remaining.left(comma);
        remaining = remaining.mid(comma + 1);
    }
    if (!remaining.isEmpty())
        items << remaining;
    return items;
}

} // namespace

void Tsmsdp::SendViaModem(const QString &numbers)
{
    int sent = 0;
    int failed = 0;
    const QStringList items = numberItems(numbers);
    for (qsizetype i = 0; i < items.size() && !m_stopRequested; ++i) {
        const QString &number = items.at(i);
        ui->Label17->setText(QStringLiteral("%1 %2/%3").arg(kSendingText).arg(i + 1).arg(items.size()));
        int result = 0;
        QString reason;
        try {
            const QByteArray text = platform::ansi::fromUnicode(memo1Text());
            const QByteArray to = platform::ansi::fromUnicode(number);
            // Off the window's thread: the window paints and reacts while
            // the modem works; closing it asks first.
            result = m_calls.run(
                [&] {
                    const int r = m_sms.Sms_Send(to.constData(), text.constData());
                    if (r != 1)
                        reason = lastLibraryError();
                    return r;
                },
                platform::BackgroundCalls::Input::Handled);
        } catch (const std::exception &e) {
            result = 0; // one number's failure; the run goes on
            reason = QString::fromLocal8Bit(e.what());
        } catch (...) {
            result = 0;
        }
        if (result == 1) {
            ++sent;
            m_sendLog.record(kModemChannel, number, QStringLiteral("已发送"));
        } else {
            ++failed;
            m_sendLog.record(kModemChannel, number,
                             QStringLiteral("失败 (%1)").arg(result)
                                 + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
        }
    }
    platform::showInformationBox(this, QStringLiteral("发送完成,成功发送号码:%1个;发送失败:%2个").arg(sent).arg(failed));
}

void Tsmsdp::closeEvent(QCloseEvent *event)
{
    if (Sending) {
        // A modem run: stop it after the current number, once confirmed.
        event->ignore();
        if (!m_stopRequested && platform::askQuestion(this, QStringLiteral("正在发送短信,确定要停止吗?")))
            m_stopRequested = true;
        return;
    }
    if (m_calls.busy()) {
        // A connect or a gateway call ends within its time limits; the
        // window takes no input until then.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void Tsmsdp::Memo1Change()
{
    ui->Label19->setText(QStringLiteral("字符数:%1").arg(platform::ansi::byteLength(memo1Text())));
}

std::unique_ptr<Service1Soap> Tsmsdp::prepareGateway()
{
    HTTPRIO1.setURL(ui->service_url->text());
    HTTPRIO1.HTTPWebNode.Agent = QStringLiteral("Borland SOAP 1.2");
    HTTPRIO1.HTTPWebNode.UseUTF8InHeader = true;
    return GetService1Soap(HTTPRIO1);
}

namespace {

// A gateway reply as the window holds text: in code page 936, with "?" for
// what it cannot hold.
QString inCodePage(const QString &reply)
{
    return platform::ansi::toUnicode(platform::ansi::fromUnicode(reply));
}

} // namespace

void Tsmsdp::Button6Click()
{
    if (refusedWhileImporting())
        return;
    const QString content = platform::ansi::memoText(ui->econtent->toPlainText());
    if (platform::ansi::byteLength(content) > kMessageLimit) {
        platform::showInformationBox(this, QStringLiteral("短信内容不能大于70!"));
        return;
    }
    const QString numbers = platform::ansi::memoText(ui->emobno->toPlainText());
    QString reply;
    try {
        const auto service = prepareGateway();
        const QString uid = ui->euid->text();
        const QString pwd = ui->epwd->text();
        reply = inCodePage(m_calls.run([&] { return service->SendMessages(uid, pwd, numbers, content, QString()); },
                                       platform::BackgroundCalls::Input::Held));
    } catch (const platform::SilentAbort &) {
        logWebSend(numbers, QStringLiteral("失败: 已取消"));
        throw;
    } catch (const platform::Failure &failure) {
        logWebSend(numbers, QStringLiteral("失败: ") + failure.message());
        throw;
    }
    if (platform::ansi::byteLength(platform::ansi::trimmed(reply)) < 4) {
        logWebSend(numbers, QStringLiteral("失败: ") + reply);
        platform::showInformationBox(this, QStringLiteral("短信发送失败,将反馈信息提交给技术支持！--") + reply);
    } else {
        logWebSend(numbers, QStringLiteral("已提交: ") + reply);
        platform::showInformationBox(this, QStringLiteral("短信发送成功!"));
    }
    ShowBalance();
}

void Tsmsdp::logWebSend(const QString &numbers, const QString &result)
{
    for (const QString &number : numberItems(numbers))
        m_sendLog.record(kWebChannel, platform::ansi::trimmed(number), result);
}

void Tsmsdp::ShowBalance()
{
    QString reply;
    {
        const auto service = prepareGateway();
        const QString uid = platform::ansi::trimmed(ui->euid->text());
        const QString pwd = platform::ansi::trimmed(ui->epwd->text());
        reply = inCodePage(m_calls.run([&] { return service->GetUserInfo(uid, pwd); }, platform::BackgroundCalls::Input::Held));
    }
    // Fields separated by "/": the third is the balance, shown only when a
    // "/" follows it.
    int field = 0;
    for (qsizetype slash; (slash = reply.indexOf(QLatin1Char('/'))) >= 0; ++field) {
        if (field == 2) {
            ui->Label8->setText(QStringLiteral("当前余额:") + reply.left(slash) + QStringLiteral("元"));
            return;
        }
        reply = reply.mid(slash + 1);
    }
}

void Tsmsdp::econtentChange()
{
    ui->Label16->setText(
        QStringLiteral("字符数:%1").arg(platform::ansi::byteLength(platform::ansi::memoText(ui->econtent->toPlainText()))));
}

void Tsmsdp::LbButton2Click()
{
    WriteIniValue(kSettingsFileName, kSettingsSection, SenderKey::MsmPor, trimmedText(ui->portEdit));
    WriteIniValue(kSettingsFileName, kSettingsSection, SenderKey::account, trimmedText(ui->accountEdit));
    SavePassword(m_passwordStore, trimmedText(ui->PswEdit));
    WriteIniValue(kSettingsFileName, kSettingsSection, SenderKey::wsdl, trimmedText(ui->WebServiceEdit));
    WriteIniValue(kSettingsFileName, kSettingsSection, SenderKey::xlsfilePath, trimmedText(ui->xlsfilePath));
    platform::showInformationBox(this, QStringLiteral("设置成功!"));
}

void Tsmsdp::LbButton3Click()
{
    if (const auto chosen = platform::dialogs().openFile(this, kWorkbookFilter))
        ui->xlsfilePath->setText(*chosen);
}

void Tsmsdp::Button4Click()
{
    close();
}
