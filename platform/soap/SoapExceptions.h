#pragma once

#include "platform/core/Failure.h"

// The failures of a gateway call, named as the platform's SOAP client names
// them; each carries the message the operator sees.
namespace platform::soap {

// Transport and HTTP failures; `statusCode` is set for HTTP status errors.
// A transport failure tells whether the request may have reached the
// server before it (its whole body went out).
class ESOAPHTTPException : public Failure
{
public:
    explicit ESOAPHTTPException(QString message, int statusCode = 0, bool requestMayHaveArrived = false)
        : Failure(std::move(message))
        , m_statusCode(statusCode)
        , m_requestMayHaveArrived(requestMayHaveArrived)
    {}
    int statusCode() const { return m_statusCode; }
    bool requestMayHaveArrived() const { return m_requestMayHaveArrived; }

private:
    int m_statusCode;
    bool m_requestMayHaveArrived;
};

// The server (or, `forProxy`, a proxy on the way) wants a user name and a
// password for `url`, in the scheme `challenge` names, before it takes the
// request: nothing was taken. The message is the refusal's, for a caller
// that gives up asking.
class ECredentialsWanted : public ESOAPHTTPException
{
public:
    ECredentialsWanted(QString message, int statusCode, QString url, QString challenge)
        : ESOAPHTTPException(std::move(message), statusCode)
        , m_url(std::move(url))
        , m_challenge(std::move(challenge))
    {}
    bool forProxy() const { return statusCode() == 407; }
    const QString &url() const { return m_url; }
    const QString &challenge() const { return m_challenge; }

private:
    QString m_url;
    QString m_challenge;
};

// The reply is not well-formed XML.
class EDOMParseError : public Failure
{
public:
    using Failure::Failure;
};

// The reply is XML but not the SOAP reply expected.
class ESOAPDomConvertError : public Failure
{
public:
    using Failure::Failure;
};

// A SOAP fault, or a header the client must understand but does not.
class ERemotableException : public Failure
{
public:
    explicit ERemotableException(QString message, QString faultCode = {}, QString faultActor = {}, QString faultDetail = {})
        : Failure(std::move(message))
        , m_faultCode(std::move(faultCode))
        , m_faultActor(std::move(faultActor))
        , m_faultDetail(std::move(faultDetail))
    {}
    const QString &faultCode() const { return m_faultCode; }
    const QString &faultActor() const { return m_faultActor; }
    const QString &faultDetail() const { return m_faultDetail; }

private:
    QString m_faultCode;
    QString m_faultActor;
    QString m_faultDetail;
};

} // namespace platform::soap
