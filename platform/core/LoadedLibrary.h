#pragma once

#include <QString>

#include <dlfcn.h>

namespace platform {

// A shared library opened with dlopen() for the rest of the process (it is
// never closed), and its functions looked up by name: how the libraries
// that the programs do not link are loaded when first needed.
//
// `fail` turns the reason (dlerror()'s text, or "缺少 <function>") into the
// caller's own exception, naming the library in the operator's words, and
// throws it; it never returns.
class LoadedLibrary
{
public:
    using Fail = void (*)(const QString &reason);

    LoadedLibrary(const char *fileName, Fail fail, int flags = RTLD_NOW | RTLD_LOCAL);

    // The address of `name`, or `fail` when the library has none.
    void *symbol(const char *name) const;

    template<typename Function> void bind(Function &function, const char *name) const
    {
        function = reinterpret_cast<Function>(symbol(name));
    }

private:
    void *m_handle = nullptr;
    Fail m_fail;
};

} // namespace platform
