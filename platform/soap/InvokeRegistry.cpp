/*
 * Keeps interface descriptions in one process-wide list and finds them by exact, case-sensitive
 * name. An interface has to be registered before its action pattern is set, because the pattern
 * goes into the existing entry and an unknown name is ignored. Lookups return copies, so a later
 * registration does not change them.
 */
#include "platform/soap/InvokeRegistry.h"

namespace platform::soap {

const Operation *InterfaceInfo::operation(const QString &operationName) const
{
    for (const Operation &op : operations) {
        if (op.name == operationName)
            return &op;
    }
    return nullptr;
}

QString InterfaceInfo::actionFor(const QString &operationName) const
{
    QString action = actionPattern;
    const qsizetype at = action.indexOf(QLatin1String("%operationName%"));
    // The marker is 15 characters long, and only its first occurrence is replaced.
    if (at >= 0)
        action.replace(at, 15, operationName);
    return action;
}

InvRegistry &InvRegistry::instance()
{
    static InvRegistry registry;
    return registry;
}

void InvRegistry::RegisterInterface(const QString &name, const QString &namespaceUri, const QString &encoding,
                                    const QList<Operation> &operations)
{
    InterfaceInfo info;
    info.name = name;
    info.namespaceUri = namespaceUri;
    info.encoding = encoding;
    info.operations = operations;
    for (InterfaceInfo &known : m_interfaces) {
        if (known.name == name) {
            // The whole entry is replaced, its action pattern included, so the pattern must be set
            // again afterwards.
            known = info;
            return;
        }
    }
    m_interfaces.append(info);
}

void InvRegistry::RegisterDefaultSOAPAction(const QString &name, const QString &pattern)
{
    for (InterfaceInfo &info : m_interfaces) {
        if (info.name == name)
            info.actionPattern = pattern;
    }
}

std::optional<InterfaceInfo> InvRegistry::find(const QString &name) const
{
    for (const InterfaceInfo &info : m_interfaces) {
        if (info.name == name)
            return info;
    }
    return std::nullopt;
}

} // namespace platform::soap
