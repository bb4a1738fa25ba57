// libxml2 opened with dlopen() when first needed: the programs do not link
// it, so it is not loaded before main().

#include "platform/core/Failure.h"
#include "platform/core/LoadedLibrary.h"
#include "platform/xml/XmlLibrary.h"

namespace platform::xml {
namespace {

// The library of the libxml2 package the suite is built against.
constexpr const char *kLibraryName = "libxml2.so.2";

[[noreturn]] void fail(const QString &reason)
{
    throw Failure(QStringLiteral("无法加载 XML 库 %1: %2").arg(QLatin1String(kLibraryName), reason));
}

XmlLibrary load()
{
    const LoadedLibrary library(kLibraryName, &fail);
    XmlLibrary xml{};
    library.bind(xml.initParser, "xmlInitParser");
    xml.free = *static_cast<xmlFreeFunc *>(library.symbol("xmlFree"));
    library.bind(xml.newParserCtxt, "xmlNewParserCtxt");
    library.bind(xml.freeParserCtxt, "xmlFreeParserCtxt");
    library.bind(xml.stopParser, "xmlStopParser");
    library.bind(xml.ctxtReadMemory, "xmlCtxtReadMemory");
    library.bind(xml.ctxtGetLastError, "xmlCtxtGetLastError");
    library.bind(xml.freeDoc, "xmlFreeDoc");
    library.bind(xml.docGetRootElement, "xmlDocGetRootElement");
    library.bind(xml.nodeGetContent, "xmlNodeGetContent");
    library.bind(xml.bufferCreate, "xmlBufferCreate");
    library.bind(xml.bufferFree, "xmlBufferFree");
    library.bind(xml.bufferContent, "xmlBufferContent");
    library.bind(xml.nodeDump, "xmlNodeDump");
    library.bind(xml.readerForIO, "xmlReaderForIO");
    library.bind(xml.freeTextReader, "xmlFreeTextReader");
    library.bind(xml.textReaderSetStructuredErrorHandler, "xmlTextReaderSetStructuredErrorHandler");
    library.bind(xml.textReaderRead, "xmlTextReaderRead");
    library.bind(xml.textReaderNodeType, "xmlTextReaderNodeType");
    library.bind(xml.textReaderDepth, "xmlTextReaderDepth");
    library.bind(xml.textReaderIsEmptyElement, "xmlTextReaderIsEmptyElement");
    library.bind(xml.textReaderConstLocalName, "xmlTextReaderConstLocalName");
    library.bind(xml.textReaderConstNamespaceUri, "xmlTextReaderConstNamespaceUri");
    library.bind(xml.textReaderConstValue, "xmlTextReaderConstValue");
    library.bind(xml.textReaderGetAttribute, "xmlTextReaderGetAttribute");
    library.bind(xml.textReaderGetAttributeNs, "xmlTextReaderGetAttributeNs");
    library.bind(xml.textReaderMoveToFirstAttribute, "xmlTextReaderMoveToFirstAttribute");
    library.bind(xml.textReaderMoveToNextAttribute, "xmlTextReaderMoveToNextAttribute");
    library.bind(xml.textReaderMoveToElement, "xmlTextReaderMoveToElement");
    xml.initParser();
    return xml; // the library stays loaded to the end of the process
}

} // namespace

const XmlLibrary &xmlLibrary()
{
    // A failed load throws out of the initialisation, and the next call
    // tries again.
    static const XmlLibrary xml = load();
    return xml;
}

} // namespace platform::xml
