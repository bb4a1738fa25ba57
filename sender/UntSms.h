#pragma once

#include "platform/core/BackgroundCalls.h"
#include "platform/soap/HTTPRIO.h"
#include "sender/CredentialDialog.h"
#include "sender/GatewayExchange.h"
#include "sender/MemberListImport.h"
#include "sender/ModemLink.h"
#include "sender/ModemSendRun.h"
#include "sender/SendLog.h"
#include "sender/SmsLibrary.h"

#include <QPair>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class smsdp;
}

namespace platform {
class SecretStore;
}

// Ostrel's one window: the modem tab, the web tab and the settings tab.
class Tsmsdp : public QWidget
{
    Q_OBJECT

public:
    Tsmsdp(platform::SecretStore &passwordStore, SmsLibrary sms, QWidget *parent = nullptr);
    ~Tsmsdp() override;

    // True while a modem send run is in progress.
    bool Sending = false;

    // Show sequence: settings into the window and the workbook fallback
    // before the window becomes visible; then the member import, off the
    // window's thread, and once the lists are filled, the balance.
    void FormShow();
    // True from the show until the lists are filled and the balance asked.
    bool showSequenceRunning() const { return m_showSequenceRunning; }
    // True while a modem or gateway call or a send run is under way; the
    // controls that would start or change one are disabled meanwhile.
    bool busy() const { return m_calls.busy() || m_modemRun.running(); }

    // The gateway service proxy of the web tab.
    platform::soap::THTTPRIO HTTPRIO1;
    void LoadSettingsIntoWindow();

    void Button1Click(); // "连接"
    void Button2Click(); // "断开"
    void Button3Click(); // "发送"
    // Starts the run; it goes on off the window's thread.
    void SendViaModem(const QString &numbers, const QString &text);
    void Memo1Change();

    void Button6Click(); // "发送短信"
    // Asks the balance; `done` runs once it is shown or has failed.
    void ShowBalance(std::function<void()> done = {});
    void econtentChange();

    void LbButton2Click(); // "保存"
    void LbButton3Click(); // "选择"
    void Button4Click();   // "退出"

protected:
    void showEvent(QShowEvent *event) override;
    // During a modem run, closing asks whether to stop it. During any other
    // call the window closes at once: a gateway transfer is cancelled, a
    // modem command is waited for when the program ends.
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void bindHandlers();
    void sizeAutoSizeLabels();
    void setUpNumberLists();
    void showNumberListsImporting(bool importing);
    void membersImported(const MemberListImport::Outcome &outcome);
    bool refusedWhileImporting();
    QString memo1Text() const;
    void showCallControls();
    void modemRunFinished(const ModemSendRun::Counts &counts);
    void webSendReplied(const QString &numbers, const platform::CallOutcome<QString> &outcome);

    std::unique_ptr<Ui::smsdp> ui;
    platform::SecretStore &m_passwordStore;
    SmsLibrary m_sms;
    CredentialDialog m_credentialDialog{this};
    SendLog m_sendLog;
    bool m_stopRequested = false;
    MemberListImport m_memberImport;
    QPair<QString, QString> m_numberListDescriptions; // Edit3's and emobno's, as the form has them
    bool m_showSequenceRunning = false;
    // The numbers of a web send under way, logged as such if the window
    // closes before the gateway answers.
    std::optional<QString> m_webSendNumbers;
    // Library and gateway calls, one at a time, off the window's thread.
    // Gone first: what its calls use is declared above.
    platform::BackgroundCalls m_calls;
    ModemLink m_modem;
    ModemSendRun m_modemRun;
    GatewayExchange m_gateway;

    void logWebSend(const QString &numbers, const QString &result);
};
