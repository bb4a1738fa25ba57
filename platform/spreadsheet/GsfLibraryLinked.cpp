// libgsf linked with the program (Windows, where the DLLs of the program's
// folder cost little to load).

#include "platform/spreadsheet/GsfLibrary.h"

#include <gsf/gsf-utils.h>

namespace platform::spreadsheet {

const GsfLibrary &gsfLibrary()
{
    // The static's initialiser runs once, even when several threads arrive together, and
    // gsf_init() comes before a caller can get at the table.
    static const GsfLibrary gsf = [] {
        gsf_init();
        // The entries are matched by position and must keep the order of GsfLibrary's fields. Some
        // neighbours share a signature, such as input_size and input_remaining, so the compiler
        // would accept them swapped.
        return GsfLibrary{&gsf_input_stdio_new,
                          &gsf_infile_msole_new,
                          &gsf_infile_zip_new,
                          &gsf_infile_get_type,
                          &gsf_infile_num_children,
                          &gsf_infile_name_by_index,
                          &gsf_infile_child_by_index,
                          &gsf_infile_child_by_name,
                          &gsf_input_size,
                          &gsf_input_remaining,
                          &gsf_input_read,
                          &gsf_input_seek,
                          &g_object_ref,
                          &g_object_unref,
                          &g_type_check_instance_is_a,
                          &g_clear_error};
    }();
    return gsf;
}

} // namespace platform::spreadsheet
