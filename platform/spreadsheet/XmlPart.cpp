#include "platform/spreadsheet/XmlPart.h"

#include "platform/spreadsheet/ZipPackage.h"
#include "platform/xml/XmlLibrary.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <stdexcept>

namespace platform::spreadsheet {
namespace {

// libxml2, loaded with the first part read and set up for every thread.
const xml::XmlLibrary &xml()
{
    return xml::xmlLibrary();
}

std::string_view view(const xmlChar *text)
{
    return text ? std::string_view(reinterpret_cast<const char *>(text)) : std::string_view();
}

QString qstring(const xmlChar *text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
}

std::optional<QString> owned(xmlChar *text)
{
    if (!text)
        return std::nullopt;
    QString out = QString::fromUtf8(reinterpret_cast<const char *>(text));
    xml().free(text);
    return out;
}

// libxml2 quietly, into nothing: what went wrong is told by the failure.
void ignoreErrors(void *, xmlErrorPtr) {}

} // namespace

XmlPart::XmlPart(PackagePart &part, std::int64_t maxBytes, std::function<void(const char *)> damaged)
    : m_part(part)
    , m_maxBytes(maxBytes)
    , m_damaged(std::move(damaged))
{
    if (m_part.size() > m_maxBytes)
        fail("part larger than a workbook's part may be");
    m_reader = xml().readerForIO(&XmlPart::readPart, nullptr, this, nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!m_reader)
        fail("XML reader not set up");
    xml().textReaderSetStructuredErrorHandler(m_reader, &ignoreErrors, nullptr);
}

XmlPart::~XmlPart()
{
    if (m_reader)
        xml().freeTextReader(m_reader);
}

int XmlPart::readPart(void *context, char *buffer, int length)
{
    auto *self = static_cast<XmlPart *>(context);
    const int count = self->m_part.read(buffer, length);
    if (count < 0) {
        self->m_partDamaged = true;
        return -1;
    }
    self->m_bytesRead += count;
    if (self->m_bytesRead > self->m_maxBytes) {
        self->m_tooLarge = true;
        return -1;
    }
    return count;
}

void XmlPart::fail(const char *what) const
{
    m_damaged(what);
    throw std::logic_error("damaged() returned"); // never reached: damaged() throws
}

bool XmlPart::next()
{
    if (m_pendingEnd) {
        m_pendingEnd = false;
        m_node = Node::End;
        return true;
    }
    for (;;) {
        const int status = xml().textReaderRead(m_reader);
        if (status == 0)
            return false;
        if (status < 0) {
            if (m_tooLarge)
                fail("part larger than a workbook's part may be");
            if (m_partDamaged)
                fail("part cut short or damaged in the zip");
            fail("not well-formed XML");
        }
        switch (xml().textReaderNodeType(m_reader)) {
        case XML_READER_TYPE_ELEMENT:
            m_node = Node::Start;
            m_depth = xml().textReaderDepth(m_reader);
            m_pendingEnd = xml().textReaderIsEmptyElement(m_reader) == 1;
            return true;
        case XML_READER_TYPE_END_ELEMENT:
            m_node = Node::End;
            m_depth = xml().textReaderDepth(m_reader);
            return true;
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
            m_node = Node::Text;
            m_depth = xml().textReaderDepth(m_reader);
            return true;
        case XML_READER_TYPE_DOCUMENT_TYPE:
        case XML_READER_TYPE_ENTITY_REFERENCE:
        case XML_READER_TYPE_ENTITY:
            // Packages never carry a document type; one that does is no
            // office program's, and its entities are never expanded.
            fail("document type declaration");
        default: break; // comments, processing instructions
        }
    }
}

std::string_view XmlPart::name() const
{
    return view(xml().textReaderConstLocalName(m_reader));
}

std::string_view XmlPart::ns() const
{
    return view(xml().textReaderConstNamespaceUri(m_reader));
}

std::optional<QString> XmlPart::attribute(const char *localName) const
{
    return owned(xml().textReaderGetAttribute(m_reader, reinterpret_cast<const xmlChar *>(localName)));
}

std::optional<QString> XmlPart::attribute(const char *localName, const char *ns) const
{
    return owned(xml().textReaderGetAttributeNs(m_reader, reinterpret_cast<const xmlChar *>(localName),
                                                reinterpret_cast<const xmlChar *>(ns)));
}

std::optional<QString> XmlPart::attributeInNamespaceEnding(const char *localName, std::string_view nsEnding) const
{
    std::optional<QString> found;
    if (xml().textReaderMoveToFirstAttribute(m_reader) != 1)
        return found;
    do {
        const std::string_view ns = view(xml().textReaderConstNamespaceUri(m_reader));
        if (view(xml().textReaderConstLocalName(m_reader)) == localName && ns.size() >= nsEnding.size()
            && ns.substr(ns.size() - nsEnding.size()) == nsEnding) {
            found = qstring(xml().textReaderConstValue(m_reader));
            break;
        }
    } while (xml().textReaderMoveToNextAttribute(m_reader) == 1);
    xml().textReaderMoveToElement(m_reader);
    return found;
}

QString XmlPart::text() const
{
    return qstring(xml().textReaderConstValue(m_reader));
}

bool XmlPart::nextStartWithin(int depth)
{
    while (next()) {
        if (m_node == Node::End && m_depth == depth)
            return false;
        if (m_node == Node::Start)
            return true;
    }
    return false;
}

QString XmlPart::readText()
{
    QString out;
    const int depth = m_depth;
    while (next()) {
        if (m_node == Node::Text)
            out += text();
        else if (m_node == Node::End && m_depth == depth)
            break;
    }
    return out;
}

void XmlPart::skipElement()
{
    const int depth = m_depth;
    while (next()) {
        if (m_node == Node::End && m_depth == depth)
            return;
    }
}

} // namespace platform::spreadsheet
