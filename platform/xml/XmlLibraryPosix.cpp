// libxml2 opened with dlopen() when first needed: the programs do not link
// it, so it is not loaded before main().

#include "platform/core/Failure.h"
#include "platform/xml/XmlLibrary.h"

#include <dlfcn.h>

namespace platform::xml {
namespace {

// The library of the libxml2 package the suite is built against.
constexpr const char *kLibraryName = "libxml2.so.2";

QString loadFailure(const QString &reason)
{
    return QStringLiteral("无法加载 XML 库 %1: %2").arg(QLatin1String(kLibraryName), reason);
}

void *symbol(void *library, const char *name)
{
    void *found = dlsym(library, name);
    if (!found)
        throw Failure(loadFailure(QStringLiteral("缺少 %1").arg(QLatin1String(name))));
    return found;
}

template<typename Function> void bind(void *library, Function &function, const char *name)
{
    function = reinterpret_cast<Function>(symbol(library, name));
}

XmlLibrary load()
{
    void *library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw Failure(loadFailure(QString::fromLocal8Bit(dlerror())));
    XmlLibrary xml{};
    bind(library, xml.initParser, "xmlInitParser");
    xml.free = *static_cast<xmlFreeFunc *>(symbol(library, "xmlFree"));
    bind(library, xml.newParserCtxt, "xmlNewParserCtxt");
    bind(library, xml.freeParserCtxt, "xmlFreeParserCtxt");
    bind(library, xml.stopParser, "xmlStopParser");
    bind(library, xml.ctxtReadMemory, "xmlCtxtReadMemory");
    bind(library, xml.ctxtGetLastError, "xmlCtxtGetLastError");
    bind(library, xml.freeDoc, "xmlFreeDoc");
    bind(library, xml.docGetRootElement, "xmlDocGetRootElement");
    bind(library, xml.nodeGetContent, "xmlNodeGetContent");
    bind(library, xml.bufferCreate, "xmlBufferCreate");
    bind(library, xml.bufferFree, "xmlBufferFree");
    bind(library, xml.bufferContent, "xmlBufferContent");
    bind(library, xml.nodeDump, "xmlNodeDump");
    bind(library, xml.readerForIO, "xmlReaderForIO");
    bind(library, xml.freeTextReader, "xmlFreeTextReader");
    bind(library, xml.textReaderSetStructuredErrorHandler, "xmlTextReaderSetStructuredErrorHandler");
    bind(library, xml.textReaderRead, "xmlTextReaderRead");
    bind(library, xml.textReaderNodeType, "xmlTextReaderNodeType");
    bind(library, xml.textReaderDepth, "xmlTextReaderDepth");
    bind(library, xml.textReaderIsEmptyElement, "xmlTextReaderIsEmptyElement");
    bind(library, xml.textReaderConstLocalName, "xmlTextReaderConstLocalName");
    bind(library, xml.textReaderConstNamespaceUri, "xmlTextReaderConstNamespaceUri");
    bind(library, xml.textReaderConstValue, "xmlTextReaderConstValue");
    bind(library, xml.textReaderGetAttribute, "xmlTextReaderGetAttribute");
    bind(library, xml.textReaderGetAttributeNs, "xmlTextReaderGetAttributeNs");
    bind(library, xml.textReaderMoveToFirstAttribute, "xmlTextReaderMoveToFirstAttribute");
    bind(library, xml.textReaderMoveToNextAttribute, "xmlTextReaderMoveToNextAttribute");
    bind(library, xml.textReaderMoveToElement, "xmlTextReaderMoveToElement");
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
