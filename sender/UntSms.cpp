#include "UntSms.h"

#include "AnsiText.h"
#include "Dialogs.h"
#include "ProgramFolder.h"
#include "UntSmsControl.h"
#include "ui_UntSms.h"

#include <QFileInfo>
#include <QLabel>
#include <QResizeEvent>
#include <QShowEvent>

namespace {

const QString kWorkbookFilter = QStringLiteral("会员记录工作簿 (*.xls)");

QString trimmedText(const QLineEdit *edit)
{
    return platform::ansi::trimmed(edit->text());
}

} // namespace

Tsmsdp::Tsmsdp(platform::SecretStore &passwordStore, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui::smsdp>())
    , m_passwordStore(passwordStore)
{
    ui->setupUi(this);
    move(314, 118);
    sizeAutoSizeLabels();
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

void Tsmsdp::bind(QAbstractButton *button, void (Tsmsdp::*handler)())
{
    connect(button, &QAbstractButton::clicked, this, [this, handler] {
        platform::runGuarded(this, [this, handler] { (this->*handler)(); });
    });
}

void Tsmsdp::bindHandlers()
{
    bind(ui->LbButton2, &Tsmsdp::LbButton2Click);
    bind(ui->LbButton3, &Tsmsdp::LbButton3Click);
    bind(ui->Button4, &Tsmsdp::Button4Click);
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
    LoadSettingsIntoWindow();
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
        try {
            SenderSettings.xlsfilePath = platform::programFile(kDefaultWorkbook);
        } catch (...) {
            // the value stays as it was
        }
        WriteIniValue(kSettingsFileName, kSettingsSection, QStringLiteral("xlsfilePath"), SenderSettings.xlsfilePath);
    }

    // Member import; a failure leaves both lists empty, without a message.
    QString numbers;
    try {
        LoadMemberNumbers(true, SenderSettings.xlsfilePath, numbers);
    } catch (...) {
    }
    ui->Edit3->setText(numbers);
    ui->emobno->setPlainText(numbers);
}

void Tsmsdp::LbButton2Click()
{
    WriteIniValue(kSettingsFileName, kSettingsSection, QStringLiteral("MsmPor"), trimmedText(ui->portEdit));
    WriteIniValue(kSettingsFileName, kSettingsSection, QStringLiteral("account"), trimmedText(ui->accountEdit));
    SavePassword(m_passwordStore, trimmedText(ui->PswEdit));
    WriteIniValue(kSettingsFileName, kSettingsSection, QStringLiteral("wsdl"), trimmedText(ui->WebServiceEdit));
    WriteIniValue(kSettingsFileName, kSettingsSection, QStringLiteral("xlsfilePath"), trimmedText(ui->xlsfilePath));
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
