// The check of the built-in payload against its seal. The counts are compared before any row is
// read, so that a damaged count word cannot send the walk past the end of its table.
#include "patch/payload/payload.h"
#include "patch/payload_seal.h"

PayloadTables payload_builtin() {
    return PayloadTables{
        .external = external_patches,
        .external_crcs = external_output_crcs,
        .external_count = external_patch_count,
        .archive = archive_patches,
        .archive_crcs = archive_output_crcs,
        .archive_count = archive_patch_count,
        .embedded = embedded_files,
        .embedded_crcs = embedded_output_crcs,
        .embedded_count = embedded_file_count,
        .members = archive_members,
        .member_count = archive_member_count,
        .archive_reuse = archive_token_reuse,
    };
}

bool payload_intact() {
    const PayloadSeal& seal = payload_seal;
    if (external_patch_count != seal.external_rows || archive_patch_count != seal.archive_rows ||
        embedded_file_count != seal.embedded_rows || archive_member_count != seal.member_rows)
        return false;
    const PayloadTables tables = payload_builtin();
    return payload_checksum(&tables) == seal.checksum;
}
