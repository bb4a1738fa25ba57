#pragma once

#include "HTTPRIO.h"

class QWidget;

namespace platform {

// The SOAP client's credential prompt, shown through the dialogs seam.
class CredentialDialog : public soap::CredentialPrompt
{
public:
    explicit CredentialDialog(QWidget *parent) : m_parent(parent) {}
    std::optional<soap::Credentials> ask(bool forProxy, const QString &url) override;

private:
    QWidget *m_parent;
};

} // namespace platform
