#pragma once
// Finds network addresses and e-mail addresses in UTF-8 text by hand, without
// regular expressions: IPv4 (also with a port, in a URL, inside an IPv4-mapped
// IPv6 address), IPv6 (full, compressed, in brackets, with a zone), MAC
// addresses (six pairs of hex digits joined by ":" or "-") and e-mail
// addresses. Version numbers (10.0.18362, 2.1.0.26611), times (12:34:56) and
// hashes are not addresses. Loopback, unspecified and broadcast addresses
// (127.0.0.0/8, 0.0.0.0, 255.255.255.255, ::, ::1, ff-ff-ff-ff-ff-ff,
// 00-00-00-00-00-00) are not reported.

#include "bundle/pseudonym_map.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

struct AddressMatch {
    std::size_t Begin;
    std::size_t End;
    IdentityKind Kind;  // IPv4, IPv6, Mac or Email
    // The canonical form: "10.1.2.3"; eight groups of four lower-case hex
    // digits joined by ":"; twelve lower-case hex digits; for e-mail the
    // local part and the domain as written, split at `At`.
    std::string Key;
    std::size_t At = 0;
};

// Appends the addresses of `text`, in order, none overlapping.
void ScanAddresses(std::string_view text, std::vector<AddressMatch>& matches);

}  // namespace qx
