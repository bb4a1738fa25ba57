#pragma once

#include "platform/soap/HTTPRIO.h"

class QWidget;

// The gateway client's credential prompt: asks for a user name and password
// through the dialogs seam when a server or a proxy wants them.
class CredentialDialog : public platform::soap::CredentialPrompt
{
public:
    explicit CredentialDialog(QWidget *parent) : m_parent(parent) {}
    std::optional<platform::soap::Credentials> ask(bool forProxy, const QString &url) override;

private:
    QWidget *m_parent;
};
