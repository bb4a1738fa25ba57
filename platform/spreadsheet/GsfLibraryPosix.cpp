// libgsf opened with dlopen() when the first workbook is read: the programs
// do not link it, so its libraries are not loaded before main().

#include "platform/core/Failure.h"
#include "platform/spreadsheet/GsfLibrary.h"

#include <dlfcn.h>
#include <gsf/gsf-utils.h>

namespace platform::spreadsheet {
namespace {

// The library of the libgsf-1-114 package the suite is built against.
constexpr const char *kLibraryName = "libgsf-1.so.114";

QString loadFailure(const QString &reason)
{
    return QStringLiteral("无法加载工作簿库 %1: %2").arg(QLatin1String(kLibraryName), reason);
}

// GObject's and GLib's functions are looked up through libgsf, which
// brings them.
template<typename Function> void bind(void *library, Function &function, const char *name)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function)
        throw Failure(loadFailure(QStringLiteral("缺少 %1").arg(QLatin1String(name))));
}

GsfLibrary load()
{
    void *library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw Failure(loadFailure(QString::fromLocal8Bit(dlerror())));
    GsfLibrary gsf{};
    bind(library, gsf.input_stdio_new, "gsf_input_stdio_new");
    bind(library, gsf.infile_msole_new, "gsf_infile_msole_new");
    bind(library, gsf.infile_zip_new, "gsf_infile_zip_new");
    bind(library, gsf.infile_get_type, "gsf_infile_get_type");
    bind(library, gsf.infile_num_children, "gsf_infile_num_children");
    bind(library, gsf.infile_name_by_index, "gsf_infile_name_by_index");
    bind(library, gsf.infile_child_by_index, "gsf_infile_child_by_index");
    bind(library, gsf.infile_child_by_name, "gsf_infile_child_by_name");
    bind(library, gsf.input_size, "gsf_input_size");
    bind(library, gsf.input_remaining, "gsf_input_remaining");
    bind(library, gsf.input_read, "gsf_input_read");
    bind(library, gsf.input_seek, "gsf_input_seek");
    bind(library, gsf.object_ref, "g_object_ref");
    bind(library, gsf.object_unref, "g_object_unref");
    bind(library, gsf.type_check_instance_is_a, "g_type_check_instance_is_a");
    bind(library, gsf.clear_error, "g_clear_error");
    void (*init)() = nullptr;
    bind(library, init, "gsf_init");
    init();
    return gsf; // the library stays loaded to the end of the process
}

} // namespace

const GsfLibrary &gsfLibrary()
{
    // A failed load throws out of the initialisation, and the next call
    // tries again.
    static const GsfLibrary gsf = load();
    return gsf;
}

} // namespace platform::spreadsheet
