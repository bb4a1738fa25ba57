#pragma once

#include "platform/core/BackgroundCalls.h"
#include "platform/soap/HTTPRIO.h"
#include "sender/BalanceQuery.h"
#include "sender/GatewayExchange.h"
#include "sender/MemberListImport.h"
#include "sender/ModemInbox.h"
#include "sender/ModemLink.h"
#include "sender/SendController.h"
#include "sender/SendRecordThread.h"
#include "sender/SmsLibrary.h"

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
struct SecretLookup;
} // namespace platform

// Ostrel's one window: the modem tab, the web tab and the settings tab.
class Tsmsdp : public QWidget
{
    Q_OBJECT

public:
    Tsmsdp(platform::SecretStore &passwordStore, SmsLibrary sms, QWidget *parent = nullptr);
    ~Tsmsdp() override;

    // True while a modem send run is in progress: the send controller owns
    // that state.
    bool Sending() const { return !m_sends.idle(SendController::Lane::Modem); }
    // True while the modem counts as connected: the modem link owns that.
    bool modemConnected() const { return m_modem.connected(); }

    // Show sequence: settings into the window and the workbook fallback
    // before the window becomes visible; then the member import, off the
    // window's thread, and the password's lookup in the secret store beside
    // it; once the lists are filled and the password is in, the balance.
    void FormShow();
    // True from the show until the lists are filled, the password is in
    // and the balance asked.
    bool showSequenceRunning() const { return m_showSequenceRunning; }
    // True while a modem or gateway call or a send run is under way; the
    // controls that would start or change one are disabled meanwhile, each
    // channel's on its own.
    bool busy() const { return modemBusy() || gatewayBusy(); }
    bool modemBusy() const { return m_modemCalls.busy() || Sending(); }
    bool gatewayBusy() const { return m_gatewayCalls.busy() || !m_sends.idle(SendController::Lane::Web); }

    // Every send of the window, and where each stands.
    const SendController &sends() const { return m_sends; }

    // The gateway service proxy of the web tab.
    platform::soap::THTTPRIO HTTPRIO1;
    void LoadSettingsIntoWindow();

    void Button1Click(); // "连接"
    void Button2Click(); // "断开"
    void Button3Click(); // "发送"
    // Starts the run over the numbers of the list; it goes on off the
    // window's thread.
    void SendViaModem(const QString &numbers);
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
    // During a modem run, closing asks whether to stop it (the send
    // controller decides). During any other call the window closes at once:
    // a gateway transfer is cancelled, a modem command is waited for when
    // the program ends.
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void bindHandlers();
    void sizeAutoSizeLabels();
    void setUpNumberLists();
    void showNumberListsImporting(bool importing);
    void membersImported(const MemberListImport::Outcome &outcome);
    void passwordLookedUp(const platform::SecretLookup &lookup);
    // The balance, once the lists and the password are both in.
    void continueShowSequence();
    bool refusedWhileImporting();
    QString memo1Text() const;
    void showCallControls();
    void showRunProgress();
    void modemStatusChanged();
    void showRunEnded(bool stopped);
    // How the last modem run's messages stand by their reports, on the
    // modem tab.
    void showDeliveries();
    void showDeliveryLabel();
    void useModemLanes(int lanes);
    SendController::View sendView();
    // How a gateway call asks the operator for a user name and password.
    CredentialRounds::Ask credentialPrompt();

    std::unique_ptr<Ui::smsdp> ui;
    platform::SecretStore &m_passwordStore;
    SmsLibrary m_sms;
    // The journal of every send and the send log, on a thread of its own:
    // outlives the lanes, whose last calls write to it.
    SendRecordThread m_record;
    MemberListImport m_memberImport;
    QPair<QString, QString> m_numberListDescriptions; // Edit3's and emobno's, as the form has them
    bool m_showSequenceRunning = false;
    // What the show sequence still waits for before it asks the balance.
    bool m_membersPending = false;
    bool m_passwordPending = false;
    ModemLink m_modem;
    GatewayExchange m_gateway;
    BalanceQuery m_balance;
    // Every send of both tabs, and the window's wish to close during one.
    SendController m_sends;
    // What the modems received, into the journal.
    ModemInbox m_inbox;
    // Each channel's calls on a lane of its own, off the window's thread:
    // a balance query never waits behind a modem call. Gone first, waiting
    // for the call under way: what their calls use is declared above.
    platform::BackgroundCalls m_modemCalls{QStringLiteral("modem calls")};
    platform::BackgroundCalls m_gatewayCalls{QStringLiteral("gateway calls")};
    // A lane for each further modem of a port that names several.
    std::vector<std::unique_ptr<platform::BackgroundCalls>> m_extraModemLanes;
};
