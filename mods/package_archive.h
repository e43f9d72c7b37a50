// Mod packages as ".velpak" archives in memory: export of an installed
// version (canonical bytes and their SHA-256) and installation of an archive
// received from a peer, checked against the digest the peer announced.
// Main thread only.
#pragma once
#include "base/types.h"

extern "C" {

// On success *data is a block for snes_mod_runtime_free_blob_c and `digest`
// (when given, at least 65 bytes) receives the lower-case hex SHA-256.
int snes_mod_runtime_export_package_c(const char* package_id, const char* version, void** data, u32* size,
                                      char* digest, u32 digest_size, char* error, u32 error_size);
// Every buffer is optional and emptied first; on success the installed id and version.
int snes_mod_runtime_install_blob_c(const void* data, u32 size, const char* expected_sha256, char* package_id,
                                    u32 package_id_size, char* version, u32 version_size, char* error,
                                    u32 error_size);
void snes_mod_runtime_free_blob_c(void* data);

}  // extern "C"
