// The calls of libzip that the zip component makes, taken from the library when the first
// archive operation runs. A run that touches no archive then never maps the library and the
// ones it pulls in (its cryptography among them), which otherwise costs every start about a
// hundred page faults and thousands of symbol lookups.
#pragma once

#include <zip.h>

namespace zipc::libzip {

#define FERNHOLD_LIBZIP_CALLS(X)                                                                    \
    X(zip_close) X(zip_delete) X(zip_discard) X(zip_encryption_method_supported) X(zip_error_clear) \
    X(zip_error_code_zip) X(zip_error_init) X(zip_error_set) X(zip_error_to_data) X(zip_fclose)     \
    X(zip_file_add) X(zip_file_get_error) X(zip_file_get_external_attributes) X(zip_file_replace)   \
    X(zip_file_set_dostime) X(zip_file_set_encryption) X(zip_file_set_external_attributes)          \
    X(zip_fopen_index) X(zip_fopen_index_encrypted) X(zip_fread) X(zip_get_error) X(zip_get_name)   \
    X(zip_get_num_entries) X(zip_open) X(zip_fdopen) X(zip_register_cancel_callback_with_state)      \
    X(zip_set_file_compression) X(zip_source_free) X(zip_source_function)                           \
    X(zip_source_make_command_bitmap) X(zip_stat_index) X(zip_stat_init)

struct Calls {
#define FERNHOLD_LIBZIP_FIELD(name) decltype(&::name) name = nullptr;
    FERNHOLD_LIBZIP_CALLS(FERNHOLD_LIBZIP_FIELD)
#undef FERNHOLD_LIBZIP_FIELD
};

// The calls, loaded once (thread-safe); nullptr when the library or one of its calls is not
// there, with the reason in LoadError().
const Calls* Load();
const char* LoadError();

}  // namespace zipc::libzip
