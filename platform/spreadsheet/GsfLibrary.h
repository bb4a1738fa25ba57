#pragma once

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile-zip.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>

namespace platform::spreadsheet {

// The libgsf functions the workbook readers call, through one table. Where
// the platform allows it libgsf is loaded when the first workbook is
// opened: it brings GIO and the libraries under it, which would cost every
// start of Ostrel some 5 ms before main(), for a member list that is read
// off the window's thread after the window shows.
struct GsfLibrary
{
    GsfInput *(*input_stdio_new)(const char *filename, GError **error);
    GsfInfile *(*infile_msole_new)(GsfInput *source, GError **error);
    GsfInfile *(*infile_zip_new)(GsfInput *source, GError **error);
    GType (*infile_get_type)();
    int (*infile_num_children)(GsfInfile *infile);
    const char *(*infile_name_by_index)(GsfInfile *infile, int i);
    GsfInput *(*infile_child_by_index)(GsfInfile *infile, int i);
    GsfInput *(*infile_child_by_name)(GsfInfile *infile, const char *name);
    gsf_off_t (*input_size)(GsfInput *input);
    gsf_off_t (*input_remaining)(GsfInput *input);
    const guint8 *(*input_read)(GsfInput *input, size_t count, guint8 *buffer);
    gboolean (*input_seek)(GsfInput *input, gsf_off_t offset, GSeekType whence);
    gpointer (*object_ref)(gpointer object);
    void (*object_unref)(gpointer object);
    gboolean (*type_check_instance_is_a)(GTypeInstance *instance, GType type);
    void (*clear_error)(GError **error);

    // `input` as a folder of a container (GSF_INFILE), or null when it is
    // a plain stream.
    GsfInfile *asFolder(GsfInput *input) const
    {
        return input && type_check_instance_is_a(reinterpret_cast<GTypeInstance *>(input), infile_get_type())
            ? reinterpret_cast<GsfInfile *>(input)
            : nullptr;
    }
};

// libgsf, loaded and initialised once, whichever thread asks first; throws
// Failure when it cannot be loaded.
const GsfLibrary &gsfLibrary();

} // namespace platform::spreadsheet
