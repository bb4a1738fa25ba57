#include "sender/UntSms.h"

#include "platform/core/AnsiText.h"
#include "platform/core/Failure.h"
#include "platform/core/ProgramFolder.h"
#include "platform/core/StrToInt.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/HandlerBinding.h"
#include "platform/ui/LiveLabels.h"
#include "sender/Service.h"
#include "sender/UntSmsControl.h"

#include "ui_UntSms.h"

#include <QCloseEvent>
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
    , m_modem(m_sms, m_calls, kSmsVendor, kModemBaud)
    , m_modemRun(m_sms, m_calls, m_sendLog)
    , m_gateway(HTTPRIO1, m_calls)
{
    platform::hearLiveLabelsByTheirText();
    ui->setupUi(this);
    move(314, 118);
    sizeAutoSizeLabels();
    setUpNumberLists();
    // Closing the window ends a gateway transfer and a credential prompt's
    // wait at once.
    m_credentialDialog.setCancelFlag(m_calls.cancelFlag());
    HTTPRIO1.setCancelFlag(m_calls.cancelFlag());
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
    bool asked = false;
    if (isVisible()) {
        platform::runGuarded(this, [this, &asked] {
            ShowBalance([this] { m_showSequenceRunning = false; });
            asked = true;
        });
    }
    if (!asked)
        m_showSequenceRunning = false;
}

void Tsmsdp::LoadSettingsIntoWindow()
{
    ModemConnected = false;
    Sending = false;

    QString storeProblem;
    ReadSenderSettings(platform::dataFolder() + kSettingsFileName, 1, m_passwordStore, &storeProblem);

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

    // The edit keeps the value read from the file.
    ApplyWorkbookFallback();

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

void Tsmsdp::showCallControls()
{
    // A disabled control refuses every kind of input alike: the mouse, the
    // keyboard and an assistive tool's action.
    const bool idle = !busy();
    for (QWidget *control :
         {static_cast<QWidget *>(ui->Button1), static_cast<QWidget *>(ui->Button2), static_cast<QWidget *>(ui->Button3),
          static_cast<QWidget *>(ui->Button6), static_cast<QWidget *>(ui->LbButton2), static_cast<QWidget *>(ui->LbButton3)})
        control->setEnabled(idle);
}

void Tsmsdp::Button1Click()
{
    const int port = platform::StrToInt(ui->MsmPort->text());
    m_modem.connectModem(this, port, [this](const platform::CallOutcome<ModemLink::ConnectResult> &outcome) {
        showCallControls();
        platform::runGuarded(this, [this, &outcome] {
            const ModemLink::ConnectResult &connection = outcome.get();
            if (connection.connected) {
                ui->Label3->setText(QStringLiteral("连接成功,芯片为:") + connection.chip + QStringLiteral("!"));
                ui->Label3->setToolTip(QString());
                ModemConnected = true;
            } else {
                ui->Label3->setText(QStringLiteral("连接失败!"));
                // Why, where the library tells it.
                ui->Label3->setToolTip(connection.reason);
                ModemConnected = false;
            }
        });
    });
    showCallControls();
}

void Tsmsdp::Button2Click()
{
    m_modem.disconnectModem(this, [this](const platform::CallOutcome<void> &outcome) {
        showCallControls();
        platform::runGuarded(this, [this, &outcome] {
            outcome.get();
            ModemConnected = false;
            ui->Label3->setText(QStringLiteral("已断开!"));
        });
    });
    showCallControls();
}

void Tsmsdp::Button3Click()
{
    if (refusedWhileImporting())
        return;
    // The text and the numbers are taken once, here: what the operator
    // types during the run changes nothing of it.
    const QString text = memo1Text();
    if (platform::ansi::byteLength(text) > kMessageLimit) {
        platform::showInformationBox(this, QStringLiteral("短信内容不能大于70!"));
        return;
    }
    if (!ModemConnected || Sending) {
        platform::showInformationBox(this, QStringLiteral("请先连接!"));
        return;
    }
    SendViaModem(ui->Edit3->text(), text);
}

void Tsmsdp::SendViaModem(const QString &numbers, const QString &text)
{
    Sending = true;
    m_stopRequested = false;
    ui->Label17->setText(kSendingText);
    m_modemRun.start(
        this, numbers, text,
        [this](qsizetype number, qsizetype count) {
            ui->Label17->setText(QStringLiteral("%1 %2/%3").arg(kSendingText).arg(number).arg(count));
        },
        [this](const ModemSendRun::Counts &counts) { modemRunFinished(counts); });
    showCallControls();
}

void Tsmsdp::modemRunFinished(const ModemSendRun::Counts &counts)
{
    platform::showInformationBox(this,
                                 QStringLiteral("发送完成,成功发送号码:%1个;发送失败:%2个").arg(counts.sent).arg(counts.failed));
    Sending = false;
    ui->Label17->setText(QStringLiteral("发送完成"));
    showCallControls();
    // The operator closed the window during the run and confirmed.
    if (m_stopRequested)
        close();
}

void Tsmsdp::closeEvent(QCloseEvent *event)
{
    if (Sending) {
        // A modem run: stop it after the current number, once confirmed.
        event->ignore();
        if (!m_stopRequested && platform::askQuestion(this, QStringLiteral("正在发送短信,确定要停止吗?"))) {
            m_stopRequested = true;
            m_modemRun.stop();
        }
        return;
    }
    if (m_calls.busy()) {
        // Nothing waits for the call's answer any more: a gateway transfer
        // and a credential prompt end at once, a modem command when the
        // program ends.
        m_calls.cancel();
        if (m_webSendNumbers) {
            logWebSend(*m_webSendNumbers, QStringLiteral("已中止: 发送中关闭了窗口 (网关是否收到未知)"));
            m_webSendNumbers.reset();
        }
        m_showSequenceRunning = false;
    }
    QWidget::closeEvent(event);
}

void Tsmsdp::Memo1Change()
{
    ui->Label19->setText(QStringLiteral("字符数:%1").arg(platform::ansi::byteLength(memo1Text())));
}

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
    try {
        m_gateway.send(this, ui->service_url->text(), ui->euid->text(), ui->epwd->text(), numbers, content,
                       [this, numbers](const platform::CallOutcome<QString> &outcome) { webSendReplied(numbers, outcome); });
    } catch (const platform::Failure &failure) {
        logWebSend(numbers, QStringLiteral("失败: ") + failure.message());
        throw;
    }
    m_webSendNumbers = numbers;
    showCallControls();
}

void Tsmsdp::webSendReplied(const QString &numbers, const platform::CallOutcome<QString> &outcome)
{
    m_webSendNumbers.reset();
    showCallControls();
    platform::runGuarded(this, [this, &numbers, &outcome] {
        QString reply;
        try {
            reply = outcome.get();
        } catch (const platform::SilentAbort &) {
            logWebSend(numbers, QStringLiteral("失败: 已取消"));
            throw;
        } catch (const platform::Failure &failure) {
            logWebSend(numbers, QStringLiteral("失败: ") + failure.message());
            throw;
        }
        if (!GatewayExchange::sendAccepted(reply)) {
            logWebSend(numbers, QStringLiteral("失败: ") + reply);
            platform::showInformationBox(this, QStringLiteral("短信发送失败,将反馈信息提交给技术支持！--") + reply);
        } else {
            logWebSend(numbers, QStringLiteral("已提交: ") + reply);
            platform::showInformationBox(this, QStringLiteral("短信发送成功!"));
        }
        ShowBalance();
    });
}

void Tsmsdp::logWebSend(const QString &numbers, const QString &result)
{
    for (const QString &number : ModemSendRun::numberItems(numbers))
        m_sendLog.record(kWebChannel, platform::ansi::trimmed(number), result);
}

void Tsmsdp::ShowBalance(std::function<void()> done)
{
    const QString uid = platform::ansi::trimmed(ui->euid->text());
    const QString pwd = platform::ansi::trimmed(ui->epwd->text());
    m_gateway.askBalance(this, ui->service_url->text(), uid, pwd, [this, done](const platform::CallOutcome<QString> &outcome) {
        showCallControls();
        platform::runGuarded(this, [this, &outcome] {
            if (const auto balance = GatewayExchange::balanceIn(outcome.get()))
                ui->Label8->setText(QStringLiteral("当前余额:") + *balance + QStringLiteral("元"));
        });
        if (done)
            done();
    });
    showCallControls();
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
