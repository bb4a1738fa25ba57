#pragma once

#include "platform/soap/SoapExceptions.h"

#include <QString>

#include <functional>

// A gateway call's outcome as one comparable text: "ok:<result>",
// "<failure kind>:<message>", or "silent" for an end without message.
inline QString soapOutcome(const std::function<QString()> &call)
{
    using namespace platform::soap;
    try {
        return QStringLiteral("ok:") + call();
    } catch (const platform::SilentAbort &) {
        return QStringLiteral("silent");
    } catch (const ESOAPHTTPException &e) {
        return QStringLiteral("ESOAPHTTPException:") + e.message();
    } catch (const EDOMParseError &e) {
        return QStringLiteral("EDOMParseError:") + e.message();
    } catch (const ESOAPDomConvertError &e) {
        return QStringLiteral("ESOAPDomConvertError:") + e.message();
    } catch (const ERemotableException &e) {
        return QStringLiteral("ERemotableException:") + e.message();
    }
}
