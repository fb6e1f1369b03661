#pragma once
// What an update public key demands of an offer before it counts: the two checks
// sUpdate::queueDownload makes on a record whose package is on offer.
//
// Promises:
// - Without a key (kNone) both accept at once and log nothing: unsigned updates
//   are taken exactly as the digest says.
// - signedVersionAccepted: with a valid key, an offer is taken only when both the
//   offered and the installed version are three-part versions
//   (update_statement.h) and the offered one is higher, number by number. A
//   refusal is logged as "Refusing the <type> update <version>: <reason>". With a
//   key that is not valid it accepts: signedPackageAccepted refuses every package
//   then, with that reason.
// - signedPackageAccepted: with a key, the package at localPath counts only when
//   the record's "signature" verifies over the statement of this very offer: the
//   record's product (from its type), version and package name and the SHA-256 of
//   the file on disk. So a signature made for another release, another product or
//   another package does not verify. A refusal is logged as "Refusing the <type>
//   update package <path>: <reason>".
// Requires: the record's remoteMD5 and localPath are set (queueDownload's step 1).

#include <string>

namespace zevo {

class Log;
class sUpdate;
struct UpdatePublicKeySetting;

bool signedVersionAccepted(const sUpdate& update, const std::string& installed, const UpdatePublicKeySetting& key,
                           Log& log);
bool signedPackageAccepted(const sUpdate& update, const UpdatePublicKeySetting& key, Log& log);

}  // namespace zevo
