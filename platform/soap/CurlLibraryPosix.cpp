// libcurl opened with dlopen() when first needed: the program does not
// link it, so its libraries are not loaded before main().

#include "platform/core/AddressSanitizer.h"
#include "platform/core/Failure.h"
#include "platform/core/LoadedLibrary.h"
#include "platform/soap/CurlLibrary.h"
#include "platform/soap/HttpTransport.h"
#include "platform/xml/XmlLibrary.h"

#include <thread>

namespace platform::soap {
namespace {

// The library of the libcurl4 package (the OpenSSL build the suite is
// built against).
constexpr const char *kLibraryName = "libcurl.so.4";

[[noreturn]] void fail(const QString &reason)
{
    throw TransportError(QStringLiteral("无法加载网络库 %1: %2").arg(QLatin1String(kLibraryName), reason));
}

// How libcurl is opened. Its symbols are looked up in its own dependencies
// first (glibc's RTLD_DEEPBIND): against the global scope, the program and
// its fifty libraries come before them, and the 12,000 symbol references of
// libcurl and the two dozen libraries under it took twice as long to bind.
// Ostrel and its libraries define none of the symbols those libraries need
// (but libc's own reallocarray, which libbsd has too and libc comes first
// either way), and Ostrel has no copy relocations: every reference binds to
// the same definition in both orders. AddressSanitizer refuses such
// libraries (they would bypass its allocator); its builds open libcurl
// plainly.
int openFlags()
{
    int flags = RTLD_NOW | RTLD_LOCAL;
#if defined(RTLD_DEEPBIND) && !defined(SUITE_ASAN)
    flags |= RTLD_DEEPBIND;
#endif
    return flags;
}

CurlLibrary load()
{
    const LoadedLibrary library(kLibraryName, &fail, openFlags());
    CurlLibrary curl{};
    library.bind(curl.global_init, "curl_global_init");
    library.bind(curl.easy_init, "curl_easy_init");
    library.bind(curl.easy_setopt, "curl_easy_setopt");
    library.bind(curl.easy_perform, "curl_easy_perform");
    library.bind(curl.easy_getinfo, "curl_easy_getinfo");
    library.bind(curl.easy_reset, "curl_easy_reset");
    library.bind(curl.easy_cleanup, "curl_easy_cleanup");
    library.bind(curl.easy_strerror, "curl_easy_strerror");
    library.bind(curl.slist_append, "curl_slist_append");
    library.bind(curl.slist_free_all, "curl_slist_free_all");
    curl.global_init(CURL_GLOBAL_DEFAULT);
    return curl; // the library stays loaded to the end of the process
}

} // namespace

const CurlLibrary &curlLibrary()
{
    // A failed load throws out of the initialisation, and the next call
    // tries again.
    static const CurlLibrary curl = load();
    return curl;
}

void loadCurlAhead()
{
    std::thread([] {
        try {
            curlLibrary();
        } catch (const TransportError &) {
            // The exchange that needs libcurl reports why it is missing.
        }
        // And what reads the replies, one load after the other.
        try {
            xml::xmlLibrary();
        } catch (const Failure &) {
            // The first reply says why it cannot be read.
        }
    }).detach();
}

} // namespace platform::soap
