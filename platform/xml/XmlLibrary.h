#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

namespace platform::xml {

// The libxml2 functions the SOAP client and the workbook readers call,
// through one table. Where the platform allows it libxml2 is loaded when
// first needed (the SOAP client loads it ahead, beside the network
// library): linked, it cost every start of Ostrel some 0.3 ms before
// main(), for replies and workbooks read off the window's thread.
struct XmlLibrary
{
    // The parser set up once, before any thread parses.
    void (*initParser)();
    // libxml2's xmlFree, which it keeps in a variable.
    xmlFreeFunc free;

    // Documents (SOAP replies).
    xmlParserCtxtPtr (*newParserCtxt)();
    void (*freeParserCtxt)(xmlParserCtxtPtr context);
    void (*stopParser)(xmlParserCtxtPtr context);
    xmlDocPtr (*ctxtReadMemory)(xmlParserCtxtPtr context, const char *buffer, int size, const char *url, const char *encoding,
                                int options);
    xmlErrorPtr (*ctxtGetLastError)(void *context);
    void (*freeDoc)(xmlDocPtr document);
    xmlNodePtr (*docGetRootElement)(const xmlDoc *document);
    xmlChar *(*nodeGetContent)(const xmlNode *node);
    xmlBufferPtr (*bufferCreate)();
    void (*bufferFree)(xmlBufferPtr buffer);
    const xmlChar *(*bufferContent)(const xmlBuffer *buffer);
    int (*nodeDump)(xmlBufferPtr buffer, xmlDocPtr document, xmlNodePtr node, int level, int format);

    // The streaming reader (workbook parts).
    xmlTextReaderPtr (*readerForIO)(xmlInputReadCallback read, xmlInputCloseCallback close, void *context, const char *url,
                                    const char *encoding, int options);
    void (*freeTextReader)(xmlTextReaderPtr reader);
    void (*textReaderSetStructuredErrorHandler)(xmlTextReaderPtr reader, xmlStructuredErrorFunc handler, void *argument);
    int (*textReaderRead)(xmlTextReaderPtr reader);
    int (*textReaderNodeType)(xmlTextReaderPtr reader);
    int (*textReaderDepth)(xmlTextReaderPtr reader);
    int (*textReaderIsEmptyElement)(xmlTextReaderPtr reader);
    const xmlChar *(*textReaderConstLocalName)(xmlTextReaderPtr reader);
    const xmlChar *(*textReaderConstNamespaceUri)(xmlTextReaderPtr reader);
    const xmlChar *(*textReaderConstValue)(xmlTextReaderPtr reader);
    xmlChar *(*textReaderGetAttribute)(xmlTextReaderPtr reader, const xmlChar *name);
    xmlChar *(*textReaderGetAttributeNs)(xmlTextReaderPtr reader, const xmlChar *localName, const xmlChar *namespaceUri);
    int (*textReaderMoveToFirstAttribute)(xmlTextReaderPtr reader);
    int (*textReaderMoveToNextAttribute)(xmlTextReaderPtr reader);
    int (*textReaderMoveToElement)(xmlTextReaderPtr reader);
};

// libxml2, loaded and set up once, whichever thread asks first; throws
// Failure when it cannot be loaded.
const XmlLibrary &xmlLibrary();

} // namespace platform::xml
