#pragma once

// libcurl, loaded when the first pack download starts instead of with the
// program. Debian's libcurl brings GnuTLS (for RTMP), p11-kit, LDAP and
// Kerberos along, and some of them set themselves up as they load: about
// 3 MiB resident in every launcher, also in one that never downloads a pack.
// Internal to core/packs.

#include <curl/curl.h>

#include <QString>

namespace vh::transfer {

struct CurlLibrary {
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_multi_init) multiInit = nullptr;
    decltype(&::curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&::curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&::curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&::curl_multi_perform) multiPerform = nullptr;
    decltype(&::curl_multi_poll) multiPoll = nullptr;
    decltype(&::curl_multi_wakeup) multiWakeup = nullptr;
    decltype(&::curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;

    // The process's libcurl, loaded and set up (curl_global_init) by the
    // first call; nullptr when it cannot be loaded or lacks a function used
    // here (`why` then says what). Loading reads files: call it off the GUI
    // thread.
    static const CurlLibrary *get(QString *why = nullptr);
    // The same for a library of the given file name, loaded anew; for tests.
    static const CurlLibrary *load(const char *fileName, QString *why);
};

} // namespace vh::transfer
