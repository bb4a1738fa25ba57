#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string_view>

typedef struct _xmlTextReader xmlTextReader;

namespace platform::spreadsheet {

class PackagePart;

// The XML of one package part, read node by node with libxml2 as the part
// inflates: never from the network, never with a document type (so no
// entity is ever expanded), and never beyond `maxBytes` of XML. Every
// element gives a start and an end, an empty one too.
class XmlPart
{
public:
    enum class Node { Start, End, Text };
    // `damaged` is called (and must throw) with what went wrong.
    XmlPart(PackagePart &part, std::int64_t maxBytes, std::function<void(const char *)> damaged);
    ~XmlPart();
    XmlPart(const XmlPart &) = delete;
    XmlPart &operator=(const XmlPart &) = delete;

    // Moves to the next start, end or text; false at the document's end.
    bool next();
    Node node() const { return m_node; }
    bool isStart() const { return m_node == Node::Start; }
    bool isEnd() const { return m_node == Node::End; }
    // The element's depth, the root's being 0 (for text: its parent's + 1).
    int depth() const { return m_depth; }
    // The current element's local name and namespace.
    std::string_view name() const;
    std::string_view ns() const;
    bool is(std::string_view localName) const { return name() == localName; }
    // An attribute of the current start, without a namespace or in `ns`.
    std::optional<QString> attribute(const char *localName) const;
    std::optional<QString> attribute(const char *localName, const char *ns) const;
    // An attribute in any namespace whose name ends in `nsEnding`.
    std::optional<QString> attributeInNamespaceEnding(const char *localName, std::string_view nsEnding) const;
    // A text node's characters.
    QString text() const;
    // Within the element that started at `depth`: moves to the next start
    // inside it, however deep; false at that element's end.
    bool nextStartWithin(int depth);
    // From a start: the text of everything inside, ending at its end.
    QString readText();
    // From a start: moves to its end, past everything inside.
    void skipElement();

private:
    static int readPart(void *context, char *buffer, int length);
    void fail(const char *what) const;

    xmlTextReader *m_reader = nullptr;
    PackagePart &m_part;
    std::int64_t m_maxBytes;
    std::int64_t m_bytesRead = 0;
    bool m_tooLarge = false;
    bool m_partDamaged = false;
    std::function<void(const char *)> m_damaged;
    Node m_node = Node::End;
    int m_depth = 0;
    bool m_pendingEnd = false; // an empty element's end, given on the next move
};

} // namespace platform::spreadsheet
