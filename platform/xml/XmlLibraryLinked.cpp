// libxml2 linked with the program (Windows, where the DLLs of the program's
// folder cost little to load).

#include "platform/xml/XmlLibrary.h"

namespace platform::xml {

const XmlLibrary &xmlLibrary()
{
    static const XmlLibrary xml = [] {
        xmlInitParser();
        return XmlLibrary{&xmlInitParser,
                          xmlFree,
                          &xmlNewParserCtxt,
                          &xmlFreeParserCtxt,
                          &xmlStopParser,
                          &xmlCtxtReadMemory,
                          &xmlCtxtGetLastError,
                          &xmlFreeDoc,
                          &xmlDocGetRootElement,
                          &xmlNodeGetContent,
                          &xmlBufferCreate,
                          &xmlBufferFree,
                          &xmlBufferContent,
                          &xmlNodeDump,
                          &xmlReaderForIO,
                          &xmlFreeTextReader,
                          &xmlTextReaderSetStructuredErrorHandler,
                          &xmlTextReaderRead,
                          &xmlTextReaderNodeType,
                          &xmlTextReaderDepth,
                          &xmlTextReaderIsEmptyElement,
                          &xmlTextReaderConstLocalName,
                          &xmlTextReaderConstNamespaceUri,
                          &xmlTextReaderConstValue,
                          &xmlTextReaderGetAttribute,
                          &xmlTextReaderGetAttributeNs,
                          &xmlTextReaderMoveToFirstAttribute,
                          &xmlTextReaderMoveToNextAttribute,
                          &xmlTextReaderMoveToElement};
    }();
    return xml;
}

} // namespace platform::xml
