#include "sender/window/UntSms.h"

#include "platform/core/AnsiText.h"
#include "platform/core/Failure.h"
#include "platform/core/ProgramFolder.h"
#include "platform/core/StrToInt.h"
#include "platform/secrets/SecretStore.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/EditStart.h"
#include "platform/ui/HandlerBinding.h"
#include "platform/ui/LiveLabels.h"
#include "sender/channels/Service.h"
#include "sender/settings/UntSmsControl.h"

#include "ui_UntSms.h"
#include "ui_UntSmsModemPanel.h"
#include "ui_UntSmsSettingsPanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTextOption>

#include <limits>

namespace {

// Every kind of workbook the import reads, in one entry.
const QString kWorkbookFilter = QStringLiteral("会员记录工作簿 (*.xls *.xlsx *.ods)");
const QString kCaption = QStringLiteral("短信群发");
const QString kSendingText = QStringLiteral("发送中,请不要重复点击");
const QString kWaitingText = QStringLiteral("等待短信猫恢复…");
// A run that waits for a budget or the sending hours, where the moment it
// goes on does not fit the label.
const QString kWaitText = QStringLiteral("等待发送中");
const QString kModemGoneText = QStringLiteral("短信猫没有响应,请检查后重新连接");
const QString kImportingText = QStringLiteral("正在导入会员记录…");
const QString kSendWhileImportingText = QStringLiteral("正在导入会员记录, 请导入完成后再发送!");
const QString kNotSentForThePasswordText = QStringLiteral("\n短信没有发送, 请检查密码存储后再发送!");

// The vendor identification handed to the modem library; set by the build.
#ifndef OSTREL_SMS_VENDOR
#define OSTREL_SMS_VENDOR "Ostrel"
#endif
constexpr const char *kSmsVendor = OSTREL_SMS_VENDOR;

QString trimmedText(const QLineEdit *edit)
{
    return platform::ansi::trimmed(edit->text());
}

// "约剩 13 小时", "约剩 25 分钟".
QString timeLeftText(qint64 seconds)
{
    if (seconds >= 3600)
        return QStringLiteral("约剩 %1 小时").arg((seconds + 1800) / 3600);
    return QStringLiteral("约剩 %1 分钟").arg(qMax<qint64>(1, (seconds + 30) / 60));
}

// Digits and commas need no shaping, and a fixed direction spares the scan
// for right-to-left text: every edit of a list lays the whole line out
// again.
void keepNumberListPlain(QWidget *list)
{
    list->setLayoutDirection(Qt::LeftToRight);
    QFont font = list->font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    list->setFont(font);
}

// Asks for the hidden tabs once the events that were due at the show
// are handled.
const QEvent::Type kBuildHiddenTabs = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

// The form in three parts: the window with the web tab, and the two
// panels of the tabs that are not shown at first, each built into its
// tab's page.
namespace Ui {
struct SmsdpForm : smsdp, smsdpModemPanel, smsdpSettingsPanel
{};
} // namespace Ui

Tsmsdp::Tsmsdp(platform::SecretStore &passwordStore, SmsLibrary sms, QWidget *parent, HiddenTabs hiddenTabs)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                  | Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui::SmsdpForm>())
    , m_parts(std::move(sms), passwordStore, kSmsVendor, this, sendView())
    , HTTPRIO1(m_parts.rio())
{
    platform::hearLiveLabelsByTheirText();
    ui->Ui::smsdp::setupUi(this);
    move(314, 118);
    sizeAutoSizeLabels();
    setUpNumberLists();
    m_parts.modem().setChanged([this] { modemStatusChanged(); });
    m_parts.inbox().setKept([this](const SendRecord::Kept &kept) {
        if (kept.runs.contains(m_parts.sends().lastModemRun()))
            showDeliveries();
    });
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, [this] {
        ensureHiddenTabs();
        showDeliveryLabel();
    });
    platform::showEditsFromTheirStartWhenLeft(this);
    bindHandlers();
    // The two tabs not shown at first hold 30 of the window's 58 controls,
    // fonts and style sheets of their own: built after the show, they take
    // 2 to 3 ms off the way to the first frame.
    if (hiddenTabs == HiddenTabs::BuiltWithTheWindow)
        buildHiddenTabs();
}

// The parts end what runs, as far as it came.
Tsmsdp::~Tsmsdp() = default;

SendController::View Tsmsdp::sendView()
{
    SendController::View view;
    view.askWhichNumbers = [this](const SendTexts::Guard &guard, std::function<void(SendController::Choice)> answer) {
        const std::vector<platform::Choice> offered = guard.restOffered
            ? platform::kYesNoCancel
            : std::vector<platform::Choice>{platform::Choice::No, platform::Choice::Cancel};
        platform::askChoice(this, guard.question, offered, [answer](platform::Choice choice) {
            switch (choice) {
            case platform::Choice::Yes: answer(SendController::Choice::Rest); break;
            case platform::Choice::No: answer(SendController::Choice::All); break;
            case platform::Choice::Cancel: answer(SendController::Choice::None); break;
            }
        });
    };
    view.askToStop = [this](std::function<void(bool)> answer) {
        platform::askQuestion(this, QStringLiteral("正在发送短信,确定要停止吗?"), std::move(answer));
    };
    view.askCredentials = credentialPrompt();
    view.inform = [this](const QString &text, std::function<void()> then) {
        platform::showInformationBox(this, text, std::move(then));
    };
    view.warn = [this](const QString &text, std::function<void()> then) { platform::showErrorBox(this, text, std::move(then)); };
    view.ask = [this](const QString &text, std::function<void(bool)> answer) {
        platform::askQuestion(this, text, std::move(answer));
    };
    view.progressed = [this] { showRunProgress(); };
    view.changed = [this] { showCallControls(); };
    view.modemRunEnded = [this](bool stopped) { showRunEnded(stopped); };
    view.webSendAnswered = [this] { platform::runGuarded(this, [this] { ShowBalance(); }); };
    view.closeWindow = [this] { close(); };
    return view;
}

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
    m_numberListDescriptions.second = ui->emobno->accessibleDescription();
    // The web tab's memo wraps after the commas (NumberListEdit).
    QTextOption option = ui->emobno->document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    ui->emobno->document()->setDefaultTextOption(option);
    QFont font = ui->emobno->font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    ui->emobno->setFont(font);
}

void Tsmsdp::setUpModemNumberList()
{
    m_numberListDescriptions.first = ui->Edit3->accessibleDescription();
    // A shop's member list is one line of some ten thousand numbers joined
    // by commas: no room for a line edit's default cap of 32767 characters.
    ui->Edit3->setMaxLength(std::numeric_limits<int>::max());
    keepNumberListPlain(ui->Edit3);
}

void Tsmsdp::showNumberListsImporting(bool importing)
{
    // While the members are read the lists are no one's to edit; they say
    // why they are empty.
    m_numbersImporting = importing;
    ui->emobno->setReadOnly(importing);
    ui->emobno->setPlaceholderText(importing ? kImportingText : QString());
    // A screen reader does not read a placeholder: the lists' descriptions
    // say it meanwhile.
    ui->emobno->setAccessibleDescription(importing ? kImportingText : m_numberListDescriptions.second);
    showModemNumberList();
}

void Tsmsdp::showModemNumberList()
{
    if (!m_hiddenTabsBuilt)
        return;
    ui->Edit3->setReadOnly(m_numbersImporting);
    ui->Edit3->setPlaceholderText(m_numbersImporting ? kImportingText : QString());
    ui->Edit3->setAccessibleDescription(m_numbersImporting ? kImportingText : m_numberListDescriptions.first);
}

void Tsmsdp::buildHiddenTabs()
{
    auto *modem = new QFrame(ui->TabSheet1);
    ui->Ui::smsdpModemPanel::setupUi(modem);
    auto *settings = new QFrame(ui->TabSheet3);
    ui->Ui::smsdpSettingsPanel::setupUi(settings);
    m_hiddenTabsBuilt = true;
    // The flat buttons' captions keep the font they have always had: their
    // style sheet took the application's font as they were made, while
    // their page was not yet part of the window.
    for (QWidget *button : {static_cast<QWidget *>(ui->LbButton2), static_cast<QWidget *>(ui->LbButton3)})
        button->setFont(QApplication::font());
    // The keyboard's way through all three tabs, as one form had it.
    const std::initializer_list<QWidget *> order = {
        ui->PageControl1, ui->Button4, ui->MsmPort,   ui->Button1,     ui->Button2,  ui->Edit3,   ui->Button3,
        ui->Memo1,        ui->euid,    ui->epwd,      ui->emobno,      ui->econtent, ui->Button6, ui->portEdit,
        ui->accountEdit,  ui->PswEdit, ui->LbButton2, ui->xlsfilePath, ui->LbButton3};
    for (auto first = order.begin(), second = first + 1; second != order.end(); ++first, ++second)
        QWidget::setTabOrder(*first, *second);
    sizeAutoSizeLabels();
    setUpModemNumberList();
    bindHiddenTabsHandlers();
    platform::showEditsFromTheirStartWhenLeft(modem);
    platform::showEditsFromTheirStartWhenLeft(settings);
    // What the show sequence put into the window meanwhile.
    if (m_settingsLoaded)
        fillHiddenTabs();
    if (m_numbersIn) {
        ui->Edit3->setText(m_numbers);
        ui->Edit3->setCursorPosition(0);
        ui->Edit3->setToolTip(m_numbersProblem);
    }
    showModemNumberList();
    showCallControls();
}

void Tsmsdp::ensureHiddenTabs()
{
    if (!m_hiddenTabsBuilt)
        buildHiddenTabs();
}

void Tsmsdp::fillHiddenTabs()
{
    ui->portEdit->setText(SenderSettings.MsmPor);
    ui->MsmPort->setText(SenderSettings.MsmPor);
    ui->accountEdit->setText(SenderSettings.account);
    ui->PswEdit->setText(SenderSettings.psw);
    ui->WebServiceEdit->setText(SenderSettings.wsdl);
    // The path as read from the file, before any fallback.
    ui->xlsfilePath->setText(m_workbookPathAsRead);
    for (QLineEdit *edit : {ui->portEdit, ui->MsmPort, ui->accountEdit, ui->PswEdit, ui->WebServiceEdit, ui->xlsfilePath})
        edit->setCursorPosition(0);
}

bool Tsmsdp::refusedWhileImporting()
{
    if (!m_parts.memberImport().running())
        return false;
    platform::showInformationBox(this, kSendWhileImportingText);
    return true;
}

void Tsmsdp::bindHandlers()
{
    platform::bindClick(ui->Button6, this, &Tsmsdp::Button6Click);
    connect(ui->econtent, &QPlainTextEdit::textChanged, this,
            [this] { platform::runGuarded(this, [this] { econtentChange(); }); });
    platform::bindClick(ui->Button4, this, &Tsmsdp::Button4Click);
}

void Tsmsdp::bindHiddenTabsHandlers()
{
    platform::bindClick(ui->Button1, this, &Tsmsdp::Button1Click);
    platform::bindClick(ui->Button2, this, &Tsmsdp::Button2Click);
    platform::bindClick(ui->Button3, this, &Tsmsdp::Button3Click);
    connect(ui->Memo1, &QPlainTextEdit::textChanged, this, [this] { platform::runGuarded(this, [this] { Memo1Change(); }); });
    platform::bindClick(ui->LbButton2, this, &Tsmsdp::LbButton2Click);
    platform::bindClick(ui->LbButton3, this, &Tsmsdp::LbButton3Click);
}

bool Tsmsdp::event(QEvent *event)
{
    if (event->type() == kBuildHiddenTabs) {
        ensureHiddenTabs();
        return true;
    }
    return QWidget::event(event);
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
    // After the events that the show sequence leaves due (the password, the
    // lists, the balance query), whatever this sequence comes to.
    if (!m_hiddenTabsBuilt)
        QCoreApplication::postEvent(this, new QEvent(kBuildHiddenTabs), Qt::LowEventPriority);
    try {
        LoadSettingsIntoWindow(); // the member import and the password's lookup go on after it
    } catch (...) {
        m_showSequenceRunning = false;
        m_membersPending = false;
        throw;
    }
}

void Tsmsdp::membersImported(const MemberListImport::Outcome &outcome)
{
    // A failure leaves both lists empty, without a box. The lists' tooltip
    // tells why, for an operator wondering where the members are.
    const QString why = outcome.problem.isEmpty() ? QString() : QStringLiteral("会员记录没有导入: ") + outcome.problem;
    m_numbersIn = true;
    m_numbers = outcome.numbers;
    m_numbersProblem = why;
    if (m_hiddenTabsBuilt) {
        ui->Edit3->setText(outcome.numbers);
        ui->Edit3->setCursorPosition(0);
        ui->Edit3->setToolTip(why);
    }
    ui->emobno->setNumbers(outcome.numbers);
    ui->emobno->setToolTip(why);
    showNumberListsImporting(false);
    m_membersPending = false;
    continueShowSequence();
}

void Tsmsdp::passwordLookedUp(const platform::SecretLookup &lookup)
{
    const QString storeProblem = UseStoredPassword(lookup);
    // What the operator typed on the settings tab meanwhile stays there. A
    // settings tab built later takes the password as it is then.
    if (m_hiddenTabsBuilt && !ui->PswEdit->isModified()) {
        ui->PswEdit->setText(SenderSettings.psw);
        ui->PswEdit->setCursorPosition(0);
    }
    ui->epwd->setText(SenderSettings.psw);
    ui->epwd->setCursorPosition(0);
    // The password came from the file; the operator learns why the store
    // could not be asked (and that a web send that waited for it did not go).
    if (!storeProblem.isEmpty())
        platform::showErrorBox(this, m_parts.password().awaited() ? storeProblem + kNotSentForThePasswordText : storeProblem);
    continueShowSequence();
}

void Tsmsdp::continueShowSequence()
{
    if (!m_showSequenceRunning || m_membersPending || m_parts.password().pending())
        return;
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
    // The modem link starts closed and the send controller idle: nothing
    // of a connection or a run is left to clear.
    ReadSenderSettings(platform::dataFolder() + kSettingsFileName, 1);
    m_parts.sends().setLimits(SenderSettings.limits);

    m_workbookPathAsRead = SenderSettings.xlsfilePath;
    m_settingsLoaded = true;
    if (m_hiddenTabsBuilt)
        fillHiddenTabs();
    ui->euid->setText(SenderSettings.account);
    ui->epwd->setText(SenderSettings.psw);
    ui->service_url->setText(SenderSettings.wsdl);
    platform::showEditsFromTheirStart(this);

    // The edit keeps the value read from the file.
    ApplyWorkbookFallback();

    // A value of [Limits] that was refused is named once; its default holds.
    if (const QString problems = limitProblemsText(SenderSettings.limitProblems); !problems.isEmpty())
        platform::showInformationBox(this, problems);

    // A send journal kept from earlier starts opens beside the show, and
    // closes what a crash left unfinished. Should it fail, the first send
    // says why; a journal that had to be started anew is told once.
    struct Kept
    {
        QString notice;
        qint64 lastModemRun = 0;
    };
    m_parts.record().request(
        this,
        [](SendRecord &record) {
            Kept kept;
            kept.notice = record.openIfKept().notice;
            try {
                kept.lastModemRun = record.lastRun(kModemChannel);
            } catch (const std::exception &) {
                // Never sent: no journal yet.
            }
            return kept;
        },
        [this](const platform::CallOutcome<Kept> &opened) {
            try {
                const Kept &kept = opened.get();
                if (!kept.notice.isEmpty())
                    platform::showInformationBox(this, kept.notice);
                if (kept.lastModemRun > 0 && m_parts.sends().lastModemRun() == 0) {
                    m_parts.sends().setLastModemRun(kept.lastModemRun);
                    showDeliveries();
                }
            } catch (const std::exception &) {
                // The first send tries again, and shows why it cannot.
            }
        });

    // The password's lookup: a slow or locked secret store never holds the
    // window up. Until it answers, the password edits hold the file's plain
    // value (empty once the password is in the store).
    m_parts.password().lookUp(this, [this](const platform::SecretLookup &lookup) {
        platform::runGuarded(this, [this, &lookup] { passwordLookedUp(lookup); });
    });

    // Member import, off the window's thread: the window shows meanwhile,
    // and the sequence goes on when the lists are filled.
    m_membersPending = true;
    showNumberListsImporting(true);
    m_parts.memberImport().start(SenderSettings.xlsfilePath,
                                 [this](const MemberListImport::Outcome &outcome) { membersImported(outcome); });
}

QString Tsmsdp::memo1Text() const
{
    return platform::ansi::memoText(ui->Memo1->toPlainText());
}

void Tsmsdp::showCallControls()
{
    // A disabled control refuses every kind of input alike: the mouse, the
    // keyboard and an assistive tool's action. Each channel has its own.
    const bool modemIdle = !modemBusy();
    const bool gatewayIdle = !gatewayBusy();
    ui->Button6->setEnabled(gatewayIdle);
    if (!m_hiddenTabsBuilt)
        return; // built, they show how things stand then
    for (QWidget *control :
         {static_cast<QWidget *>(ui->Button1), static_cast<QWidget *>(ui->Button2), static_cast<QWidget *>(ui->Button3)})
        control->setEnabled(modemIdle);
    // A save under way finishes before another starts.
    ui->LbButton2->setEnabled(modemIdle && gatewayIdle && !m_parts.password().saving());
    ui->LbButton3->setEnabled(modemIdle && gatewayIdle);
}

void Tsmsdp::Button1Click()
{
    ensureHiddenTabs();
    const int port = platform::StrToInt(ui->MsmPort->text());
    m_parts.modem().connectModem(this, port, [this](const platform::CallOutcome<ModemLink::ConnectResult> &outcome) {
        showCallControls();
        platform::runGuarded(this, [this, &outcome] {
            const ModemLink::ConnectResult &connection = outcome.get();
            if (connection.connected) {
                ui->Label3->setText(QStringLiteral("连接成功,芯片为:") + connection.chip + QStringLiteral("!"));
                ui->Label3->setToolTip(QString());
                m_parts.useModemLanes(connection.lanes);
                m_parts.inbox().start();
                // A run closed while it waited for a budget or the sending
                // hours is offered now; taken up, its text is shown.
                m_parts.sends().offerUnfinished([this](const QString &text) { ui->Memo1->setPlainText(text); });
            } else {
                m_parts.inbox().stop();
                ui->Label3->setText(QStringLiteral("连接失败!"));
                // Why, where the library tells it.
                ui->Label3->setToolTip(connection.reason);
            }
        });
    });
    showCallControls();
}

void Tsmsdp::modemStatusChanged()
{
    ensureHiddenTabs();
    // The library gave up on the modem, has it back, or a modem of the
    // port joined or left.
    switch (m_parts.modem().status()) {
    case ModemLink::Status::Ready:
        ui->Label3->setText(QStringLiteral("连接成功,芯片为:") + m_parts.modem().description() + QStringLiteral("!"));
        break;
    case ModemLink::Status::Gone: ui->Label3->setText(kModemGoneText); break;
    case ModemLink::Status::Waiting:
    case ModemLink::Status::Closed: break;
    }
    showRunProgress();
}

void Tsmsdp::Button2Click()
{
    m_parts.modem().disconnectModem(this, [this](const platform::CallOutcome<void> &outcome) {
        showCallControls();
        m_parts.inbox().stop();
        platform::runGuarded(this, [this, &outcome] {
            outcome.get();
            ui->Label3->setText(QStringLiteral("已断开!"));
        });
    });
    showCallControls();
}

void Tsmsdp::Button3Click()
{
    ensureHiddenTabs();
    if (refusedWhileImporting())
        return;
    // The text and the numbers are taken once, here: what the operator
    // types during the run changes nothing of it.
    SendViaModem(ui->Edit3->text());
}

void Tsmsdp::SendViaModem(const QString &numbers)
{
    ensureHiddenTabs();
    const QString refused = m_parts.sends().sendViaModem(SendRequest::of(memo1Text(), numbers));
    if (!refused.isEmpty())
        platform::showInformationBox(this, refused);
}

void Tsmsdp::showRunProgress()
{
    ensureHiddenTabs();
    using State = SendController::State;
    const State state = m_parts.sends().state(SendController::Lane::Modem);
    if (state != State::Running && state != State::Stopping && state != State::Waiting)
        return;
    const SendController::Progress progress = m_parts.sends().progress();
    const QString count = QStringLiteral("%1/%2").arg(progress.done).arg(progress.count);
    const auto fits = [this](const QString &text) {
        return ui->Label17->fontMetrics().horizontalAdvance(text) <= ui->Label17->width();
    };
    const QString estimate = progress.end ? SendTexts::estimate(*progress.end, progress.now) : QString();
    if (state == State::Waiting) {
        // Why, and until when: whole where it fits, else the moment it goes
        // on; whole in the caption and in what a screen reader hears.
        const QString why = SendTexts::waiting(progress.why, m_parts.sends().limits().hoursText(), progress.until, progress.now,
                                               progress.count - progress.done);
        const QString heard = estimate.isEmpty() ? why : why + QStringLiteral(", ") + estimate;
        const QString moment = SendTexts::waitingShort(progress.until, progress.now);
        const QString shown = fits(why) ? why : (fits(moment) ? moment : kWaitText);
        platform::setLiveText(ui->Label17, shown, heard);
        setWindowTitle(QStringLiteral("%1 - %2").arg(kCaption, heard));
        return;
    }
    if (m_parts.modem().status() == ModemLink::Status::Waiting) {
        // With the count where it fits; a shop's count goes only into the
        // caption and what is heard.
        const QString waiting = kWaitingText + QLatin1Char(' ') + count;
        platform::setLiveText(ui->Label17, fits(waiting) ? waiting : kWaitingText, waiting);
        setWindowTitle(QStringLiteral("%1 - %2").arg(kCaption, waiting));
        return;
    }
    // The label holds its text (or, for a run that goes on after the
    // sending hours, when it will be done); how far the run is, and how
    // long it still takes, go where they fit: the caption, and what a
    // screen reader hears of the label.
    QString where = count;
    if (!estimate.isEmpty())
        where += QStringLiteral(", ") + estimate;
    else if (progress.secondsLeft)
        where += QStringLiteral(", ") + timeLeftText(*progress.secondsLeft);
    platform::setLiveText(ui->Label17, !estimate.isEmpty() && fits(estimate) ? estimate : kSendingText,
                          kSendingText + QLatin1Char(' ') + where);
    setWindowTitle(QStringLiteral("%1 - 发送中 %2").arg(kCaption, where));
}

void Tsmsdp::showRunEnded(bool stopped)
{
    ensureHiddenTabs();
    // Once its summary is closed.
    setWindowTitle(kCaption);
    platform::setLiveText(ui->Label17, stopped ? QStringLiteral("发送已停止") : QStringLiteral("发送完成"), QString());
    showDeliveries();
}

void Tsmsdp::showDeliveries()
{
    const qint64 run = m_parts.sends().lastModemRun();
    if (run <= 0)
        return;
    m_parts.record().request(
        this, [run](SendRecord &record) { return record.deliveries(run); },
        [this](const platform::CallOutcome<SendJournal::Deliveries> &outcome) {
            try {
                const SendJournal::Deliveries &d = outcome.get();
                // A run whose modem asked for no report has nothing to say.
                const bool any = d.delivered + d.notDelivered + d.waiting > 0;
                platform::setLiveText(ui->deliveryLabel,
                                      any ? SendTexts::deliveries(d.delivered, d.notDelivered, d.waiting) : QString(), QString());
                showDeliveryLabel();
            } catch (const std::exception &) {
                // The journal cannot be asked now: the label stays as it was.
            }
        });
}

void Tsmsdp::showDeliveryLabel()
{
    // On the modem tab, under it.
    ui->deliveryLabel->setVisible(ui->PageControl1->currentIndex() == 0 && !ui->deliveryLabel->text().isEmpty());
}

void Tsmsdp::closeEvent(QCloseEvent *event)
{
    // During a modem run the operator is asked first; the window goes
    // once the run has reported, or stays.
    if (!m_parts.sends().mayClose()) {
        event->ignore();
        return;
    }
    // Nothing waits for a gateway call's answer any more: a transfer ends at
    // once. A modem command ends when the program ends.
    m_parts.cancelGatewayCalls();
    m_showSequenceRunning = false;
    QWidget::closeEvent(event);
}

void Tsmsdp::Memo1Change()
{
    ensureHiddenTabs();
    ui->Label19->setText(QStringLiteral("字符数:%1").arg(platform::ansi::byteLength(memo1Text())));
}

void Tsmsdp::Button6Click()
{
    if (refusedWhileImporting())
        return;
    const QString content = platform::ansi::memoText(ui->econtent->toPlainText());
    const QString numbers = platform::ansi::memoText(ui->emobno->numbers());
    if (!m_parts.password().pending()) {
        sendViaWeb(content, numbers);
        return;
    }
    // The secret store has not answered yet: the send goes once the password
    // is in, never with the file's empty one. A text too long is refused now.
    if (const QString refused = SendRequest::refusal(content); !refused.isEmpty()) {
        platform::showInformationBox(this, refused);
        return;
    }
    m_parts.password().whenKnown([this, content, numbers](bool answered) {
        showCallControls();
        // A store that could not be asked: its box said why, and that nothing went.
        if (answered)
            sendViaWeb(content, numbers);
    });
    showCallControls();
}

void Tsmsdp::sendViaWeb(const QString &content, const QString &numbers)
{
    const QString refused = m_parts.sends().sendViaWeb(SendRequest::of(content, numbers),
                                                       {ui->service_url->text(), ui->euid->text(), ui->epwd->text()});
    if (!refused.isEmpty())
        platform::showInformationBox(this, refused);
}

void Tsmsdp::ShowBalance(std::function<void()> done)
{
    const QString uid = platform::ansi::trimmed(ui->euid->text());
    const QString pwd = platform::ansi::trimmed(ui->epwd->text());
    m_parts.balance().ask(this, ui->service_url->text(), uid, pwd, credentialPrompt(),
                          [this, done](const platform::CallOutcome<std::optional<QString>> &outcome) {
                              showCallControls();
                              platform::runGuarded(this, [this, &outcome] {
                                  if (const std::optional<QString> &balance = outcome.get())
                                      ui->Label8->setText(QStringLiteral("当前余额:") + *balance + QStringLiteral("元"));
                              });
                              if (done)
                                  done();
                          });
    showCallControls();
}

CredentialRounds::Ask Tsmsdp::credentialPrompt()
{
    return [this](const QString &prompt, std::function<void(std::optional<CredentialRounds::Credentials>)> answer) {
        platform::askCredentials(this, prompt, std::move(answer));
    };
}

void Tsmsdp::econtentChange()
{
    ui->Label16->setText(
        QStringLiteral("字符数:%1").arg(platform::ansi::byteLength(platform::ansi::memoText(ui->econtent->toPlainText()))));
}

void Tsmsdp::LbButton2Click()
{
    ensureHiddenTabs();
    WriteIniValue(kSettingsFileName, kSettingsSection, SenderKey::MsmPor, trimmedText(ui->portEdit));
    WriteIniValue(kSettingsFileName, kSettingsSection, SenderKey::account, trimmedText(ui->accountEdit));
    // The secret store may take its time (locked, behind a prompt): the
    // window does not wait for it. The keys after the password, as they
    // are now, and the box follow once it is in; a refusal stops the save
    // there, as a refused write does.
    const QString wsdl = trimmedText(ui->WebServiceEdit);
    const QString workbook = trimmedText(ui->xlsfilePath);
    m_parts.password().save(trimmedText(ui->PswEdit), this, [this, wsdl, workbook](const QString &problem) {
        showCallControls();
        platform::runGuarded(this, [this, &problem, &wsdl, &workbook] {
            if (!problem.isEmpty())
                throw platform::Failure(problem);
            WriteIniValue(kSettingsFileName, kSettingsSection, SenderKey::wsdl, wsdl);
            WriteIniValue(kSettingsFileName, kSettingsSection, SenderKey::xlsfilePath, workbook);
            platform::showInformationBox(this, QStringLiteral("设置成功!"));
        });
    });
    showCallControls();
}

void Tsmsdp::LbButton3Click()
{
    ensureHiddenTabs();
    // In the folder of the workbook named now, where it exists; else in
    // the data folder's Xls (the data folder may be a hidden one).
    const QFileInfo current(platform::ansi::trimmed(ui->xlsfilePath->text()));
    const QString folder = !current.filePath().isEmpty() && current.absoluteDir().exists()
        ? current.absolutePath()
        : platform::dataFile(QStringLiteral("Xls"));
    platform::chooseFile(this, kWorkbookFilter, QString(), folder, [this](std::optional<QString> chosen) {
        if (chosen)
            ui->xlsfilePath->setText(*chosen);
    });
}

void Tsmsdp::Button4Click()
{
    close();
}
