#pragma once

#include "platform/soap/HTTPRIO.h"

#include <atomic>
#include <memory>

class QWidget;

// The gateway client's credential prompt: asks for a user name and password
// through the dialogs seam when a server or a proxy wants them. Gateway
// calls run off the window's thread: the prompt is shown on the window's,
// and the call waits for the answer until the calls are cancelled (the
// window is closing), which counts as a cancelled prompt.
class CredentialDialog : public platform::soap::CredentialPrompt
{
public:
    explicit CredentialDialog(QWidget *parent) : m_parent(parent) {}
    void setCancelFlag(std::shared_ptr<const std::atomic_bool> cancelled) { m_cancelled = std::move(cancelled); }
    std::optional<platform::soap::Credentials> ask(bool forProxy, const QString &url) override;

private:
    QWidget *m_parent;
    std::shared_ptr<const std::atomic_bool> m_cancelled = std::make_shared<std::atomic_bool>(false);
};
