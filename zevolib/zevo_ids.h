#pragma once
/* Bundle identifiers fixed when the system is built; shared by the launcher,
 * libZEVOLib and the staged demo bundle. */

#define ZEVO_CLIENT_BUNDLE_ID "example.zevo.ZEVO"
#define ZEVO_LAUNCHER_BUNDLE_ID ZEVO_CLIENT_BUNDLE_ID ".launcher"
