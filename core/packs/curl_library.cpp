/*
 * Opens libcurl at run time and fills a table of function pointers that callers use in place of
 * linked symbols. load opens the file, resolves each entry and then runs curl_global_init; get
 * does this once for the process and hands out the same table afterwards. A table is returned only
 * when it is complete and set up.
 */
#include "core/packs/curl_library.h"

#include <dlfcn.h>

#include <memory>

namespace vh::transfer {

namespace {

// `Function` is deduced from the field passed in, so the cast gives the symbol the type curl's
// header declares. `why` is written only on failure and may be null.
template<typename Function> bool resolve(void *library, const char *name, Function &function, QString *why)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function && why)
        *why = QStringLiteral("libcurl has no %1").arg(QString::fromLatin1(name));
    return function != nullptr;
}

} // namespace

const CurlLibrary *CurlLibrary::load(const char *fileName, QString *why)
{
    // RTLD_LOCAL: its symbols stay out of the way of anything loaded later.
    void *library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        if (why)
            *why = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    auto curl = std::make_unique<CurlLibrary>();
    // The chain stops at the first missing symbol, so `why` names that one.
    const bool complete = resolve(library, "curl_global_init", curl->globalInit, why)
        && resolve(library, "curl_easy_init", curl->easyInit, why)
        && resolve(library, "curl_easy_cleanup", curl->easyCleanup, why)
        && resolve(library, "curl_easy_setopt", curl->easySetopt, why)
        && resolve(library, "curl_easy_getinfo", curl->easyGetinfo, why)
        && resolve(library, "curl_easy_strerror", curl->easyStrerror, why)
        && resolve(library, "curl_multi_init", curl->multiInit, why)
        && resolve(library, "curl_multi_cleanup", curl->multiCleanup, why)
        && resolve(library, "curl_multi_add_handle", curl->multiAddHandle, why)
        && resolve(library, "curl_multi_remove_handle", curl->multiRemoveHandle, why)
        && resolve(library, "curl_multi_perform", curl->multiPerform, why)
        && resolve(library, "curl_multi_poll", curl->multiPoll, why)
        && resolve(library, "curl_multi_wakeup", curl->multiWakeup, why)
        && resolve(library, "curl_multi_info_read", curl->multiInfoRead, why)
        && resolve(library, "curl_slist_append", curl->slistAppend, why)
        && resolve(library, "curl_slist_free_all", curl->slistFreeAll, why);
    if (!complete) {
        // curl_global_init has not run yet, so the library can be closed again; the table is freed
        // by its unique_ptr.
        dlclose(library);
        return nullptr;
    }
    if (const CURLcode started = curl->globalInit(CURL_GLOBAL_DEFAULT); started != CURLE_OK) {
        if (why)
            *why = QString::fromUtf8(curl->easyStrerror(started));
        // Left loaded: a failed global set-up may have left hooks behind.
        return nullptr;
    }
    // Stays loaded for the rest of the process, as a linked library would.
    return curl.release();
}

const CurlLibrary *CurlLibrary::get(QString *why)
{
    // Initialised on the first call, with concurrent callers waiting for it. A failure is kept
    // too: later calls do not try again but return nullptr with the same text. `failure` comes
    // first because load writes into it.
    static QString failure;
    static const CurlLibrary *const loaded = load("libcurl.so.4", &failure);
    if (!loaded && why)
        *why = failure;
    return loaded;
}

} // namespace vh::transfer
