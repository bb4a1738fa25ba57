#include "platform/soap/SoapEnvelope.h"

#include "platform/soap/SoapExceptions.h"
#include "platform/soap/XmlEncodings.h"
#include "platform/xml/XmlLibrary.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <memory>

namespace platform::soap {
namespace {

// libxml2, loaded with the first reply (or ahead, with the network library)
// and set up for every thread.
const xml::XmlLibrary &xml()
{
    return xml::xmlLibrary();
}

QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        default: out += c;
        }
    }
    return out;
}

struct DocFree
{
    void operator()(xmlDoc *d) const { xml().freeDoc(d); }
};
struct CtxtFree
{
    void operator()(xmlParserCtxt *c) const { xml().freeParserCtxt(c); }
};
struct BufferFree
{
    void operator()(xmlBuffer *b) const { xml().bufferFree(b); }
};

QString fromXml(const xmlChar *text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
}

QString localName(const xmlNode *node)
{
    return fromXml(node->name);
}

QString namespaceOf(const xmlNode *node)
{
    return node->ns ? fromXml(node->ns->href) : QString();
}

QList<xmlNode *> childElements(const xmlNode *node)
{
    QList<xmlNode *> out;
    for (xmlNode *c = node->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE)
            out << c;
    }
    return out;
}

QString textContent(const xmlNode *node)
{
    xmlChar *content = xml().nodeGetContent(node);
    const QString text = fromXml(content);
    xml().free(content);
    return text;
}

QString serialised(xmlDoc *doc, xmlNode *node)
{
    std::unique_ptr<xmlBuffer, BufferFree> buffer(xml().bufferCreate());
    xml().nodeDump(buffer.get(), doc, node, 0, 0);
    return fromXml(xml().bufferContent(buffer.get()));
}

// The element's content as XML text: its children serialised one after
// the other.
QString serialisedContent(xmlDoc *doc, const xmlNode *node)
{
    QString out;
    for (xmlNode *c = node->children; c; c = c->next)
        out += serialised(doc, c);
    return out;
}

struct ParseState
{
    bool doctype = false;
    bool failed = false;
    QString reason; // of the first error
    int line = 1;
};

// SOAP messages must not carry a document type declaration; refusing it
// also keeps every entity (and so any expansion bomb) out.
void refuseDoctype(void *context, const xmlChar *, const xmlChar *, const xmlChar *)
{
    auto *ctxt = static_cast<xmlParserCtxt *>(context);
    static_cast<ParseState *>(ctxt->_private)->doctype = true;
    xml().stopParser(ctxt);
}

// The parser goes on reporting after the first error; the first is the one
// that tells what is wrong.
void keepFirstError(void *context, xmlError *error)
{
    auto *ctxt = static_cast<xmlParserCtxt *>(context);
    auto *state = static_cast<ParseState *>(ctxt->_private);
    if (state->failed || !error || error->level < XML_ERR_ERROR)
        return;
    state->failed = true;
    state->reason = error->message ? QString::fromUtf8(error->message).trimmed() : QString();
    state->line = error->line;
}

[[noreturn]] void throwParseError(const QByteArray &body, const QString &reason, int line)
{
    const QList<QByteArray> lines = body.split('\n');
    QString source;
    if (line >= 1 && line <= lines.size())
        source = QString::fromUtf8(lines.at(line - 1)).remove(QLatin1Char('\r')).left(40);
    throw EDOMParseError(reason + QStringLiteral("\r\nLine: %1\r\n").arg(line) + source);
}

std::unique_ptr<xmlDoc, DocFree> parse(const QByteArray &body)
{
    // The library sets its parser up as it loads; the encodings it cannot
    // read by itself are added once, before the first parse.
    static const bool encodings = (xml(), registerSystemEncodings(), true);
    (void)encodings;
    std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xml().newParserCtxt());
    if (!ctxt)
        throw EDOMParseError(QStringLiteral("内存不足"));
    ParseState state;
    ctxt->_private = &state;
    ctxt->sax->internalSubset = refuseDoctype;
    ctxt->sax->serror = keepFirstError;
    std::unique_ptr<xmlDoc, DocFree> doc(xml().ctxtReadMemory(ctxt.get(), body.constData(), static_cast<int>(body.size()),
                                                              nullptr, nullptr,
                                                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (state.doctype)
        throwParseError(body, QStringLiteral("SOAP 消息中不允许有文档类型声明"), ctxt->input ? ctxt->input->line : 1);
    if (!doc || !ctxt->wellFormed || state.failed) {
        const xmlError *last = xml().ctxtGetLastError(ctxt.get());
        if (!state.failed) {
            state.reason = last && last->message ? QString::fromUtf8(last->message).trimmed() : QStringLiteral("文档格式不正确");
            state.line = last ? last->line : 1;
        }
        throwParseError(body, state.reason, state.line);
    }
    return doc;
}

} // namespace

QByteArray buildRequest(const InterfaceInfo &service, const Operation &operation, const QList<Argument> &arguments)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\"?>"
                                 "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                 "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                                 "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                                 "<SOAP-ENV:Body>");
    xml += QStringLiteral("<%1 xmlns=\"%2\">")
               .arg(operation.name, escaped(service.namespaceUri).replace(QLatin1Char('"'), QLatin1String("&quot;")));
    for (qsizetype i = 0; i < operation.parameters.size(); ++i) {
        const Parameter &p = operation.parameters.at(i);
        QString value;
        if (i < arguments.size()) {
            if (const auto *text = std::get_if<QString>(&arguments.at(i)))
                value = escaped(*text);
            else
                value = QString::fromLatin1(std::get<QByteArray>(arguments.at(i)).toBase64());
        }
        if (value.isEmpty())
            xml += QStringLiteral("<%1></%1>").arg(p.name);
        else
            xml += QStringLiteral("<%1>%2</%1>").arg(p.name, value);
    }
    xml += QStringLiteral("</%1></SOAP-ENV:Body></SOAP-ENV:Envelope>").arg(operation.name);
    return xml.toUtf8();
}

QString parseReply(const QByteArray &body)
{
    const auto doc = parse(body);
    xmlNode *envelope = xml().docGetRootElement(doc.get());
    if (!envelope || localName(envelope) != QLatin1String("Envelope") || namespaceOf(envelope) != kSoapEnvelopeNamespace) {
        throw ESOAPDomConvertError(QStringLiteral("DocumentElement %1:%2 expected, %3:%4 found")
                                       .arg(kSoapEnvelopeNamespace, QStringLiteral("Envelope"),
                                            envelope ? namespaceOf(envelope) : QString(),
                                            envelope ? localName(envelope) : QString()));
    }
    const QList<xmlNode *> parts = childElements(envelope);
    if (parts.isEmpty())
        throw ESOAPDomConvertError(QStringLiteral("Invalid SOAP response"));
    xmlNode *header = nullptr;
    xmlNode *bodyElement = nullptr;
    for (xmlNode *part : parts) {
        xmlNode **slot = localName(part) == QLatin1String("Header") ? &header
            : localName(part) == QLatin1String("Body")              ? &bodyElement
                                                                    : nullptr;
        if (!slot)
            continue;
        if (*slot)
            throw ESOAPDomConvertError(QStringLiteral("Invalid SOAP response"));
        *slot = part;
    }

    if (header) {
        for (xmlNode *entry : childElements(header)) {
            for (xmlAttr *a = entry->properties; a; a = a->next) {
                if (fromXml(a->name) != QLatin1String("mustUnderstand"))
                    continue;
                xmlChar *v = xml().nodeGetContent(reinterpret_cast<xmlNode *>(a));
                const QString value = fromXml(v).trimmed();
                xml().free(v);
                if (value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                    throw ERemotableException(
                        QStringLiteral("Soap header %1 with attribute 'mustUnderstand' set to true was not handled")
                            .arg(localName(entry)));
            }
        }
    }

    if (!bodyElement)
        return QString();
    const QList<xmlNode *> bodyChildren = childElements(bodyElement);
    if (bodyChildren.isEmpty())
        return QString();
    xmlNode *response = bodyChildren.first();

    if (localName(response) == QLatin1String("Fault")) {
        QString code, text, actor, detail;
        for (xmlNode *c : childElements(response)) {
            const QString n = localName(c).toLower();
            if (n == QLatin1String("faultcode"))
                code = textContent(c);
            else if (n == QLatin1String("faultstring"))
                text = textContent(c);
            else if (n == QLatin1String("faultactor"))
                actor = textContent(c);
            else if (n == QLatin1String("detail"))
                detail = serialisedContent(doc.get(), c);
        }
        throw ERemotableException(text, code, actor, detail);
    }

    const QList<xmlNode *> candidates = childElements(response);
    xmlNode *result = nullptr;
    if (candidates.size() == 1) {
        result = candidates.first();
    } else {
        for (xmlNode *c : candidates) {
            const QString n = localName(c);
            if (n.compare(QLatin1String("Result"), Qt::CaseInsensitive) == 0
                || n.compare(QLatin1String("Return"), Qt::CaseInsensitive) == 0)
                result = c; // the last such one
        }
    }
    if (!result)
        throw ESOAPDomConvertError(QStringLiteral("SOAP Response Packet: result element expected, received \"%1\"")
                                       .arg(serialised(doc.get(), response)));

    if (!childElements(result).isEmpty())
        return serialisedContent(doc.get(), result);
    return textContent(result);
}

} // namespace platform::soap
