#pragma once

#include "platform/core/BackgroundCalls.h"
#include "platform/soap/HTTPRIO.h"
#include "sender/CredentialDialog.h"
#include "sender/GatewayExchange.h"
#include "sender/MemberListImport.h"
#include "sender/ModemLink.h"
#include "sender/ModemSendRun.h"
#include "sender/SendRecord.h"
#include "sender/SmsLibrary.h"
#include "sender/WebSend.h"

#include <QPair>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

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

    // True while a modem send run is in progress: the run owns that state.
    bool Sending() const { return m_modemRun.active(); }

    // Show sequence: settings into the window and the workbook fallback
    // before the window becomes visible; then the member import, off the
    // window's thread, and once the lists are filled, the balance.
    void FormShow();
    // True from the show until the lists are filled and the balance asked.
    bool showSequenceRunning() const { return m_showSequenceRunning; }
    // True while a modem or gateway call or a send run is under way; the
    // controls that would start or change one are disabled meanwhile, each
    // channel's on its own.
    bool busy() const { return modemBusy() || m_gatewayCalls.busy(); }
    bool modemBusy() const { return m_modemCalls.busy() || m_modemRun.active(); }

    // The gateway service proxy of the web tab.
    platform::soap::THTTPRIO HTTPRIO1;
    void LoadSettingsIntoWindow();

    void Button1Click(); // "连接"
    void Button2Click(); // "断开"
    void Button3Click(); // "发送"
    // Starts the run over the numbers; it goes on off the window's thread.
    void SendViaModem(const QStringList &numbers, const QString &text);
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
    // Of the numbers, those to send this time, handed to `send`: all of them
    // when the text is new to them; when some may have received it already,
    // as the operator answers (取消: `send` is not called).
    void whenNumbersChosen(const QString &text, const QStringList &numbers, std::function<void(const QStringList &)> send);
    void showRunProgress(const ModemSendRun::Progress &progress);
    void useModemLanes(int modems);
    void modemRunFinished(const ModemSendRun::Report &report);
    void webSendReplied(const platform::CallOutcome<QString> &outcome);

    std::unique_ptr<Ui::smsdp> ui;
    platform::SecretStore &m_passwordStore;
    SmsLibrary m_sms;
    CredentialDialog m_credentialDialog{this};
    // The journal of every send and the send log: outlives the lanes, whose
    // last calls write to it.
    SendRecord m_record;
    MemberListImport m_memberImport;
    QPair<QString, QString> m_numberListDescriptions; // Edit3's and emobno's, as the form has them
    bool m_showSequenceRunning = false;
    // The operator closed the window during a run and confirmed the stop:
    // it closes once the run has reported.
    bool m_closeWhenStopped = false;
    bool m_runSummaryDue = false;
    bool m_closeAsked = false;
    ModemLink m_modem;
    ModemSendRun m_modemRun;
    GatewayExchange m_gateway;
    WebSend m_webSend;
    // Each channel's calls on a lane of its own, off the window's thread:
    // a balance query never waits behind a modem call. Gone first, waiting
    // for the call under way: what their calls use is declared above.
    platform::BackgroundCalls m_modemCalls{QStringLiteral("modem calls")};
    platform::BackgroundCalls m_gatewayCalls{QStringLiteral("gateway calls")};
    // A lane for each further modem of a port that names several.
    std::vector<std::unique_ptr<platform::BackgroundCalls>> m_extraModemLanes;
};
