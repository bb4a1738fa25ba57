#pragma once

#include <curl/curl.h>

namespace platform::soap {

// The libcurl functions the transport calls, through one table. Where the
// platform allows it libcurl is loaded when first needed, or ahead on a
// thread of its own: the libraries it brings (TLS, Kerberos, LDAP, SSH)
// cost a program's start some 15 ms before main() that its window need
// not wait for.
struct CurlLibrary
{
    CURLcode (*global_init)(long flags);
    CURL *(*easy_init)();
    CURLcode (*easy_setopt)(CURL *curl, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL *curl);
    CURLcode (*easy_getinfo)(CURL *curl, CURLINFO info, ...);
    void (*easy_reset)(CURL *curl);
    void (*easy_cleanup)(CURL *curl);
    const char *(*easy_strerror)(CURLcode code);
    curl_slist *(*slist_append)(curl_slist *list, const char *text);
    void (*slist_free_all)(curl_slist *list);
};

// libcurl, loaded and set up once, whichever thread asks first; throws
// TransportError when it cannot be loaded.
const CurlLibrary &curlLibrary();

// Starts loading libcurl on a thread of its own, so that it is ready when
// the first exchange needs it (HttpTransport::loadLibraryAhead).
void loadCurlAhead();

} // namespace platform::soap
