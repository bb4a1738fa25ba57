#pragma once

#include "sender/parts/SenderParts.h"

#include <QPair>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Ui {
struct SmsdpForm;
}

namespace platform {
class SecretStore;
struct SecretLookup;
} // namespace platform

// Ostrel's one window: the modem tab, the web tab and the settings tab. It
// shows what the program's parts (SenderParts) report and forwards what the
// operator does to them.
class Tsmsdp : public QWidget
{
    Q_OBJECT

    // Built first, so that the proxy below can be handed out.
    std::unique_ptr<Ui::SmsdpForm> ui;
    SenderParts m_parts;

public:
    // When the two tabs that are not shown at first (短信猫, 系统设置) are
    // built: with the window, or right after the window shows, once what the
    // show sequence has at hand then (the password, the member lists) is
    // in and the balance asked. Either way they are built and filled before
    // the operator can reach them: a switch to either tab builds them at
    // once.
    enum class HiddenTabs {
        BuiltWithTheWindow,
        BuiltAfterTheShow,
    };
    Tsmsdp(platform::SecretStore &passwordStore, SmsLibrary sms, QWidget *parent = nullptr,
           HiddenTabs hiddenTabs = HiddenTabs::BuiltWithTheWindow);
    ~Tsmsdp() override;

    // True once the modem and settings tabs hold their controls.
    bool hiddenTabsBuilt() const { return m_hiddenTabsBuilt; }

    // True while a modem send run is in progress: the send controller owns
    // that state.
    bool Sending() const { return !m_parts.sends().idle(SendController::Lane::Modem); }
    // True while the modem counts as connected: the modem link owns that.
    bool modemConnected() const { return m_parts.modem().connected(); }

    // Show sequence: settings into the window and the workbook fallback
    // before the window becomes visible; then the member import, off the
    // window's thread, and the password's lookup in the secret store beside
    // it; once the lists are filled and the password is in, the balance.
    void FormShow();
    // True from the show until the lists are filled, the password is in
    // and the balance asked.
    bool showSequenceRunning() const { return m_showSequenceRunning; }
    // True while a modem or gateway call or a send run is under way (or a
    // web send waits for the password); the controls that would start or
    // change one are disabled meanwhile, each channel's on its own.
    bool busy() const { return modemBusy() || gatewayBusy(); }
    bool modemBusy() const { return m_parts.modemBusy(); }
    bool gatewayBusy() const { return m_parts.gatewayBusy(); }

    // Every send of the window, and where each stands.
    const SendController &sends() const { return m_parts.sends(); }

    // The gateway service proxy of the web tab.
    platform::soap::THTTPRIO &HTTPRIO1;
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
    bool event(QEvent *event) override;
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
    // The modem and settings tabs' controls, with what the show sequence
    // put into them so far.
    void buildHiddenTabs();
    void ensureHiddenTabs();
    void bindHiddenTabsHandlers();
    void setUpModemNumberList();
    void fillHiddenTabs();
    void showModemNumberList();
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
    // The web send of what the tab held when 发送短信 was pressed, with the
    // account and password it holds now.
    void sendViaWeb(const QString &content, const QString &numbers);
    SendController::View sendView();
    // How a gateway call asks the operator for a user name and password.
    CredentialRounds::Ask credentialPrompt();

    QPair<QString, QString> m_numberListDescriptions; // Edit3's and emobno's, as the form has them
    bool m_hiddenTabsBuilt = false;
    // What the show sequence gave the lists and the settings, for the
    // hidden tabs built after it.
    bool m_settingsLoaded = false;
    QString m_workbookPathAsRead;
    bool m_numbersImporting = false;
    bool m_numbersIn = false;
    QString m_numbers;
    QString m_numbersProblem;
    bool m_showSequenceRunning = false;
    // The show sequence waits for the member import before it asks the
    // balance (and for the password, which StoredPassword knows).
    bool m_membersPending = false;
};
