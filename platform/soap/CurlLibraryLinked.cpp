// libcurl linked with the program (Windows, where a DLL of the program's
// folder costs little to load).

#include "platform/soap/CurlLibrary.h"

namespace platform::soap {

const CurlLibrary &curlLibrary()
{
    static const CurlLibrary curl = [] {
        const CurlLibrary linked{&curl_global_init,  &curl_easy_init,     &curl_easy_setopt,  &curl_easy_perform,
                                 &curl_easy_getinfo, &curl_easy_reset,    &curl_easy_cleanup, &curl_easy_strerror,
                                 &curl_slist_append, &curl_slist_free_all};
        linked.global_init(CURL_GLOBAL_DEFAULT);
        return linked;
    }();
    return curl;
}

void loadCurlAhead() {}

} // namespace platform::soap
