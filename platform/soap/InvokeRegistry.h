#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace platform::soap {

enum class ParamType { Text, Bytes };

struct Parameter
{
    QString name;
    ParamType type = ParamType::Text;
};

struct Operation
{
    QString name;
    QList<Parameter> parameters; // in the order of the elements on the wire
};

// An interface as the registry knows it.
struct InterfaceInfo
{
    QString name;
    QString namespaceUri;
    QString encoding;      // "utf-8"
    QString actionPattern; // "%operationName%" is replaced
    QList<Operation> operations;

    const Operation *operation(const QString &operationName) const;
    QString actionFor(const QString &operationName) const;
};

// The registry of invokable interfaces: filled once at start, before any
// window exists, read when a proxy binds to an interface. Registrations last
// for the life of the process. Every interface is called in document style:
// the parameters travel as children of one wrapper element named after the
// operation.
class InvRegistry
{
public:
    static InvRegistry &instance();

    void RegisterInterface(const QString &name, const QString &namespaceUri, const QString &encoding,
                           const QList<Operation> &operations);
    void RegisterDefaultSOAPAction(const QString &name, const QString &pattern);

    std::optional<InterfaceInfo> find(const QString &name) const;

private:
    QList<InterfaceInfo> m_interfaces;
};

} // namespace platform::soap
