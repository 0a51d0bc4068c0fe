// libcurl, opened when the program first uses it. Debian's libcurl brings some twenty
// libraries with it (TLS, LDAP, SSH, IDN, ...); loaded at start-up they cost the window
// about 7 ms and 6 MB before it has made a single request, and the window may never make
// one. So the program does not link libcurl: this file defines the libcurl functions the
// program calls, and each forwards to the library, opened with dlopen at the first call.
//
// Only the functions the program uses are here. If the library cannot be opened, the
// functions that make handles return none (and curl_global_init an error), which the
// client reports as a request that could not be set up; nothing else can be reached
// without a handle.

#include <cstdarg>
#include <dlfcn.h>

#include <curl/curl.h>

namespace {

// The library's functions, looked up once, at the first call, on any thread.
struct Library {
    void* handle = nullptr;
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;

    bool Loaded() const { return handle != nullptr; }

    template <typename Function>
    void Find(Function& function, const char* name) {
        function = reinterpret_cast<Function>(dlsym(handle, name));
        if (function == nullptr) {
            handle = nullptr;  // a library without one of them is no use
        }
    }

    Library() {
        handle = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr) {
            return;
        }
        Find(global_init, "curl_global_init");
        Find(easy_init, "curl_easy_init");
        Find(easy_cleanup, "curl_easy_cleanup");
        Find(easy_setopt, "curl_easy_setopt");
        Find(easy_getinfo, "curl_easy_getinfo");
        Find(easy_strerror, "curl_easy_strerror");
        Find(free, "curl_free");
        Find(multi_init, "curl_multi_init");
        Find(multi_cleanup, "curl_multi_cleanup");
        Find(multi_add_handle, "curl_multi_add_handle");
        Find(multi_remove_handle, "curl_multi_remove_handle");
        Find(multi_perform, "curl_multi_perform");
        Find(multi_info_read, "curl_multi_info_read");
        Find(multi_poll, "curl_multi_poll");
        Find(multi_wakeup, "curl_multi_wakeup");
        Find(slist_append, "curl_slist_append");
        Find(slist_free_all, "curl_slist_free_all");
        Find(url, "curl_url");
        Find(url_cleanup, "curl_url_cleanup");
        Find(url_get, "curl_url_get");
        Find(url_set, "curl_url_set");
    }
};

const Library& Curl() {
    static const Library library;
    return library;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    return Curl().Loaded() ? Curl().global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
    return Curl().Loaded() ? Curl().easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    Curl().easy_cleanup(handle);
}

// libcurl's own declarations end their named parameters with an enumeration, whose type
// is int and so undergoes no promotion; clang warns about any enumeration there.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The option's number says the type of its one argument.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = Curl().easy_setopt(handle, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_OFF_T) {  // object and function pointers
        result = Curl().easy_setopt(handle, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = Curl().easy_setopt(handle, option, va_arg(arguments, curl_off_t));
    } else {
        result = Curl().easy_setopt(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

// Every kind of information is returned through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    va_list arguments;
    va_start(arguments, info);
    const CURLcode result = Curl().easy_getinfo(handle, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

const char* curl_easy_strerror(CURLcode code) {
    return Curl().Loaded() ? Curl().easy_strerror(code) : "the HTTP library could not be loaded";
}

void curl_free(void* pointer) {
    Curl().free(pointer);
}

CURLM* curl_multi_init(void) {
    return Curl().Loaded() ? Curl().multi_init() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    return Curl().multi_cleanup(multi);
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    return Curl().multi_add_handle(multi, handle);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    return Curl().multi_remove_handle(multi, handle);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return Curl().multi_perform(multi, running);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    return Curl().multi_info_read(multi, queued);
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned int extraCount,
                          int timeoutMs, int* ready) {
    return Curl().multi_poll(multi, extra, extraCount, timeoutMs, ready);
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
    return Curl().multi_wakeup(multi);
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
    return Curl().Loaded() ? Curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
    if (list != nullptr) {
        Curl().slist_free_all(list);
    }
}

CURLU* curl_url(void) {
    return Curl().Loaded() ? Curl().url() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
    Curl().url_cleanup(url);
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** value, unsigned int flags) {
    return Curl().url_get(url, part, value, flags);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* value, unsigned int flags) {
    return Curl().url_set(url, part, value, flags);
}

}  // extern "C"
