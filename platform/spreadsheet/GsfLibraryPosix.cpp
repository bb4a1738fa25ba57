// libgsf opened with dlopen() when the first workbook is read: the programs
// do not link it, so its libraries are not loaded before main().

#include "platform/core/Failure.h"
#include "platform/core/LoadedLibrary.h"
#include "platform/spreadsheet/GsfLibrary.h"

#include <gsf/gsf-utils.h>

namespace platform::spreadsheet {
namespace {

// The library of the libgsf-1-114 package the suite is built against.
constexpr const char *kLibraryName = "libgsf-1.so.114";

[[noreturn]] void fail(const QString &reason)
{
    throw Failure(QStringLiteral("无法加载工作簿库 %1: %2").arg(QLatin1String(kLibraryName), reason));
}

// GObject's and GLib's functions are looked up through libgsf, which
// brings them.
GsfLibrary load()
{
    const LoadedLibrary library(kLibraryName, &fail);
    GsfLibrary gsf{};
    library.bind(gsf.input_stdio_new, "gsf_input_stdio_new");
    library.bind(gsf.infile_msole_new, "gsf_infile_msole_new");
    library.bind(gsf.infile_zip_new, "gsf_infile_zip_new");
    library.bind(gsf.infile_get_type, "gsf_infile_get_type");
    library.bind(gsf.infile_num_children, "gsf_infile_num_children");
    library.bind(gsf.infile_name_by_index, "gsf_infile_name_by_index");
    library.bind(gsf.infile_child_by_index, "gsf_infile_child_by_index");
    library.bind(gsf.infile_child_by_name, "gsf_infile_child_by_name");
    library.bind(gsf.input_size, "gsf_input_size");
    library.bind(gsf.input_remaining, "gsf_input_remaining");
    library.bind(gsf.input_read, "gsf_input_read");
    library.bind(gsf.input_seek, "gsf_input_seek");
    library.bind(gsf.object_ref, "g_object_ref");
    library.bind(gsf.object_unref, "g_object_unref");
    library.bind(gsf.type_check_instance_is_a, "g_type_check_instance_is_a");
    library.bind(gsf.clear_error, "g_clear_error");
    void (*init)() = nullptr;
    library.bind(init, "gsf_init");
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
