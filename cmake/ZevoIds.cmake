# Sets ZEVO_CLIENT_BUNDLE_ID and ZEVO_LAUNCHER_BUNDLE_ID from zevolib/zevo_ids.h,
# the one place the bundle identifiers are fixed.
file(READ "${CMAKE_SOURCE_DIR}/zevolib/zevo_ids.h" _zevo_ids)
string(REGEX MATCH "ZEVO_CLIENT_BUNDLE_ID \"([^\"]+)\"" _zevo_ids_match "${_zevo_ids}")
set(ZEVO_CLIENT_BUNDLE_ID "${CMAKE_MATCH_1}")
set(ZEVO_LAUNCHER_BUNDLE_ID "${ZEVO_CLIENT_BUNDLE_ID}.launcher")
