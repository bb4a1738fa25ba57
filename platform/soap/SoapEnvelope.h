#pragma once

#include "platform/soap/InvokeRegistry.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <variant>

namespace platform::soap {

inline const QString kSoapEnvelopeNamespace = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

using Argument = std::variant<QString, QByteArray>; // text, or bytes sent as base64

// The request document of one call: SOAP 1.1, document style, one wrapper
// element named after the operation in the service namespace, one child
// per parameter. UTF-8 without byte-order mark.
QByteArray buildRequest(const InterfaceInfo &service, const Operation &operation, const QList<Argument> &arguments);

// The result text of a reply body, or a failure: EDOMParseError for a body
// that is not well-formed XML (documents with a DTD included: SOAP forbids
// them, and no entity is ever expanded), ESOAPDomConvertError for one that
// is not the expected SOAP reply, ERemotableException for a fault or an
// unhandled mandatory header.
QString parseReply(const QByteArray &body);

} // namespace platform::soap
